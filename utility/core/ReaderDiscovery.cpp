// Reader discovery, the supported-model check and the presence query of TestController.
#include <algorithm>
#include <cstring>

#include "core/MessageLog.h"
#include "core/ReaderChoice.h"
#include "core/ReturnCodeName.h"
#include "core/StatusTexts.h"
#include "core/SupportedReader.h"
#include "core/TestController.h"

namespace qel {

namespace {

QString SlotText(const ReaderEntry& entry) {
    return QString::fromLocal8Bit(
        entry.slotDescription,
        static_cast<qsizetype>(strnlen(entry.slotDescription, sizeof entry.slotDescription)));
}

}  // namespace

const ReaderEntry* TestController::selectedReader() const {
    // The operator may have typed over the list box's text, and a later listing may have
    // found fewer readers than the list shows: then no entry stands for the selection.
    const int index = panel_.readerSelectedIndex();
    const uint32_t listed = std::min<uint32_t>(state_.ReaderCount, kMaxReaders);
    if (index < 0 || static_cast<uint32_t>(index) >= listed) return nullptr;
    return &state_.ReaderList[static_cast<std::size_t>(index)];
}

void TestController::ReaderDetectTimerTimer() {
    handle([&] {
        state_.SendLength = kPseSelectLength;
        std::copy(state_.PseSelectCommand.begin(), state_.PseSelectCommand.end(),
                  state_.SendBuffer.begin());
        state_.ReaderList.fill(ReaderEntry{});

        state_.lReturn = ListReader_WIN(state_.hContext, state_.ReaderList.data(),
                                        state_.ReaderStates.data(), &state_.ReaderCount);
        if (state_.lReturn != XBR_SUCCESS) {
            logReturnCodeName();
            panel_.setStatusLine(QStringLiteral("Can not Found Smartcard Reader."));
            return;
        }
        const std::span<const ReaderEntry> listed(
            state_.ReaderList.data(), std::min<uint32_t>(state_.ReaderCount, kMaxReaders));
        for (const ReaderEntry& entry : listed) {
            panel_.addReaderItem(SlotText(entry), QString::fromStdString(FullReaderName(entry)));
        }
        // Two slots of one model show the same text: the full name finds the operator's one.
        const int index = ReselectedIndex(listed, chosenReader_, state_.SelectedReaderName);
        if (index >= 0) panel_.setReaderSelectedIndex(index);
        readerDetectTimer_->stop();
    });
}

void TestController::ReaderComboBoxChange() {
    handle([&] {
        if (panel_.readerSelectedIndex() < 0) return;
        const SupportedName prefix = SupportedNamePrefix(state_.SupportedReaderName);
        const QByteArray text = panel_.readerText().toLocal8Bit();
        if (!IsSupportedReaderText(text, prefix)) {
            panel_.setStatusLine(
                QStringLiteral("The Reader is not support, select another please !!!"));
            return;
        }
        if (serviceLost_) {
            // Detection on the dead context would only fail: a new one has to be opened.
            panel_.setStatusLine(ServiceLostText());
            return;
        }
        // The new choice starts the cycle over, and detection empties the log at once.
        saveUnsavedCardLog();
        cardDrawTimer_->stop();
        state_.SelectedReaderName =
            CutSelectedName(text.constData(), static_cast<std::size_t>(text.size()));
        if (const ReaderEntry* entry = selectedReader()) chosenReader_ = FullReaderName(*entry);
        panel_.setStatusLine(QStringLiteral("Card is not exist. Insert card please !!!"));
        cardDetectTimer_->start();
    });
}

int32_t TestController::ModemStatus(int32_t* cardPresent) {
    state_.lReturn = ListReader_WIN(state_.hContext, state_.ReaderList.data(),
                                    state_.ReaderStates.data(), &state_.ReaderCount);
    if (state_.lReturn == XBR_SUCCESS) {
        // The card of the reader that was powered up, whatever the list box shows now: the
        // operator may have typed over its text. A reader no longer listed took its card.
        const std::span<const ReaderEntry> listed(
            state_.ReaderList.data(), std::min<uint32_t>(state_.ReaderCount, kMaxReaders));
        const int index = FindReaderByName(listed, poweredReader_);
        *cardPresent = index >= 0 && listed[static_cast<std::size_t>(index)].dwCardPresent != 0;
    }
    return state_.lReturn;
}

}  // namespace qel
