// The window built over the scripted PC/SC service, in a folder of its own: the reader-name
// file and the result files live in the current folder.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "Main_QelTest.h"
#include "control/PinSetting.h"
#include "fake_pcsc.h"

// A control of the window by its member, for tables of controls.
using Member = QWidget* (*)(const TForm1&);
#define MEMBER(name) static_cast<Member>([](const TForm1& form) -> QWidget* { return form.name; })

class WindowUnderTest {
  public:
    // `script` sets up the service before the window's creation opens it.
    explicit WindowUnderTest(const std::function<void()>& script = [] {})
        : previous_(QDir::currentPath()) {
        fake_pcsc_reset();
        script();
        QDir::setCurrent(folder_.path());
        form_ = std::make_unique<TForm1>(qel::TestCardPin::Default());
        Form1 = form_.get();
    }
    ~WindowUnderTest() {
        form_.reset();
        Form1 = nullptr;
        QDir::setCurrent(previous_);
    }
    WindowUnderTest(const WindowUnderTest&) = delete;
    WindowUnderTest& operator=(const WindowUnderTest&) = delete;

    TForm1* operator->() const { return form_.get(); }
    TForm1& operator*() const { return *form_; }
    QString folder() const { return folder_.path(); }

  private:
    QString previous_;
    QTemporaryDir folder_;
    std::unique_ptr<TForm1> form_;
};

// Answers modal windows while it lives: each one that comes up goes to `answer`, which must
// close it. Create it before the call that blocks in the window.
class ModalAnswerer {
  public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++answered_;
                answer_(modal);
            }
        });
        poll_.start(10);
    }
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    int answered() const { return answered_; }

  private:
    std::function<void(QWidget*)> answer_;
    QTimer poll_;
    int answered_ = 0;
};
