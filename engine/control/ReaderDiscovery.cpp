#include "control/ReaderDiscovery.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "control/ReaderChoice.h"
#include "control/ResultSaver.h"
#include "control/ServiceGate.h"
#include "control/SupportedReader.h"

namespace qel {

namespace {

QString SlotText(const ReaderEntry& entry) {
    return QString::fromLocal8Bit(
        entry.slotDescription,
        static_cast<qsizetype>(strnlen(entry.slotDescription, sizeof entry.slotDescription)));
}

std::span<const ReaderEntry> Listed(const ReaderTable& table) {
    return {table.ReaderList.data(), std::min<uint32_t>(table.ReaderCount, kMaxReaders)};
}

// pcsc-lite counts a reader's card events in the upper half of the event state.
uint32_t CardEvents(const ReaderTable& table, std::size_t index) {
    return static_cast<uint32_t>((table.ReaderStates[index].dwEventState >> 16) & 0xFFFFU);
}

}  // namespace

ReaderDiscovery::ReaderDiscovery(EngineContext& context, ResultSaver& saver, CycleHooks cycle)
    : context_(context),
      saver_(saver),
      cycle_(std::move(cycle)),
      readerDetectTimer_(
          context.makeTimer("ReaderDetectTimer", 20000, this, &ReaderDiscovery::discoverReaders)) {}

const ReaderEntry* ReaderDiscovery::selectedReader() const {
    // The operator may have typed over the list box's text, and a later listing may have
    // found fewer readers than the list shows: then no entry stands for the selection.
    const int index = context_.panel.readerSelectedIndex();
    const std::span<const ReaderEntry> listed = Listed(context_.state.readers);
    if (index < 0 || static_cast<std::size_t>(index) >= listed.size()) return nullptr;
    return &listed[static_cast<std::size_t>(index)];
}

void ReaderDiscovery::discoverReaders() {
    context_.handle([&] {
        TestState& state = context_.state;
        state.buffer.load(state.Commands.PseSelectCommand);
        state.readers.ReaderList.fill(ReaderEntry{});

        state.lReturn = listReaders();
        if (state.lReturn != XBR_SUCCESS) {
            context_.logReturnCodeName();
            context_.panel.setCycleStatus({CycleState::NoReaderFound});
            return;
        }
        const std::span<const ReaderEntry> listed = Listed(state.readers);
        for (const ReaderEntry& entry : listed) {
            context_.panel.addReaderItem(SlotText(entry),
                                         QString::fromStdString(FullReaderName(entry)));
        }
        // Two slots of one model show the same text: the full name finds the operator's one.
        const int index = ReselectedIndex(listed, chosenReader_, state.readers.SelectedReaderName);
        if (index >= 0) context_.panel.setReaderSelectedIndex(index);
        readerDetectTimer_->stop();
    });
}

void ReaderDiscovery::chooseReader() {
    context_.handle([&] {
        OperatorPanel& panel = context_.panel;
        if (panel.readerSelectedIndex() < 0) return;
        const SupportedName prefix =
            SupportedNamePrefix(context_.state.readers.SupportedReaderName, readerNameFile_);
        const QByteArray text = panel.readerText().toLocal8Bit();
        if (!IsSupportedReaderText(text, prefix)) {
            // No choice: the cycle goes on in the reader accepted before.
            panel.setCycleStatus({CycleState::ReaderNotSupported});
            return;
        }
        if (serviceLost_) {
            // Detection on the dead context would only fail: a new one has to be opened.
            panel.setCycleStatus({CycleState::ServiceLost});
            return;
        }
        // The new choice ends whatever the cycle did for the reader chosen before; when that
        // card's log cannot be saved first, the error ends the choice here.
        cycle_.leave();
        const ReaderEntry* entry = selectedReader();
        if (entry != nullptr) chosenReader_ = FullReaderName(*entry);
        if (entry != nullptr && !lock_.claim(QString::fromStdString(chosenReader_))) {
            // Two testers on one card would both report it; this one tests nothing.
            lock_.release();
            panel.setCycleStatus({CycleState::ReaderInUse});
            return;
        }
        context_.state.readers.SelectedReaderName =
            CutSelectedName(text.constData(), static_cast<std::size_t>(text.size()));
        // Detection empties the log at once; the status line tells what a first look found.
        cycle_.startDetection(entry != nullptr ? chosenReader_ : std::string());
    });
}

int32_t ReaderDiscovery::cardPresence(const std::string& fullName, int32_t* cardPresent,
                                      uint32_t* cardEvents) {
    TestState& state = context_.state;
    state.lReturn = listReaders();
    if (state.lReturn == XBR_SUCCESS) {
        // The card of the reader that was powered up, whatever the list box shows now: the
        // operator may have typed over its text.
        const ReaderEntry* entry = listedReader(fullName);
        *cardPresent = entry != nullptr && entry->dwCardPresent != 0;
        if (cardEvents != nullptr) *cardEvents = entry != nullptr ? eventsOf(*entry) : 0;
    }
    return state.lReturn;
}

int32_t ReaderDiscovery::listReaders() {
    const Connection& connection = context_.state.connection;
    ReaderTable& readers = context_.state.readers;
    return context_.gate.call([&connection, &readers] {
        return ListReader_WIN(connection.hContext, readers.ReaderList.data(),
                              readers.ReaderStates.data(), &readers.ReaderCount);
    });
}

const ReaderEntry* ReaderDiscovery::listedReader(const std::string& fullName) const {
    const std::span<const ReaderEntry> listed = Listed(context_.state.readers);
    const int index = FindReaderByName(listed, fullName);
    return index >= 0 ? &listed[static_cast<std::size_t>(index)] : nullptr;
}

uint32_t ReaderDiscovery::eventsOf(const ReaderEntry& entry) const {
    const ReaderTable& readers = context_.state.readers;
    return CardEvents(readers, static_cast<std::size_t>(&entry - readers.ReaderList.data()));
}

}  // namespace qel
