// A controller over a fake panel and the scripted PC/SC service, in a folder of its own
// (the reader-name file, result files and the library's trace file live in the current one).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "FakePanel.h"
#include "control/MessageLog.h"
#include "control/TestController.h"
#include "fake_pcsc.h"

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_pcsc_reset();
        ASSERT_TRUE(folder_.isValid());
        previous_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder_.path()));
        controller_ = std::make_unique<qel::TestController>(panel_, qel::TestCardPin::Default());
        panel_.onLoopCountTextSet = [this] { controller_->loopCountEdited(); };
    }
    void TearDown() override {
        controller_.reset();
        QDir::setCurrent(previous_);
    }

    qel::TestController& controller() { return *controller_; }
    qel::TestState& state() { return controller_->state(); }
    const QStringList& logLines() { return controller_->messageLog().lines(); }

    static void WriteFile(const QString& name, const QByteArray& content) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray ReadFile(const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The library opened and the readers listed, as the window's creation leaves them.
    void Start() {
        controller().open();
        ASSERT_NE(state().connection.hContext, 0U);
    }
    // A supported reader with a card, picked by the operator.
    void StartWithReader(bool cardPresent = true) {
        fake_pcsc_add_reader("Acme KVR480 00 00", cardPresent ? 1 : 0);
        Start();
        panel_.pick(0);
        controller().chooseReader();
    }

    static int Calls(FakeCall call) { return static_cast<int>(fake_pcsc_record(call)->count); }
    static QByteArray LastCommand() {
        size_t length = 0;
        const unsigned char* bytes = fake_pcsc_last_command(&length);
        return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
    }

    FakePanel panel_;
    QTemporaryDir folder_;
    QString previous_;
    std::unique_ptr<qel::TestController> controller_;
};
