// The program's window on a private bench, driven only as the operator drives it: mouse
// clicks, typing, picking an entry from the reader list's popup. The checks read what the
// operator sees (the status line, the verdict, the time, the log, files in the working
// folder). The window is built after the bench starts, so its creation lists the bench's
// readers.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "Main_QelTest.h"
#include "VirtualBench.h"

class QCheckBox;
class QLineEdit;
class QMessageBox;
class QWidget;

namespace qel::e2e {

// Answers the message boxes that come up while it lives: each box's text is kept, and
// the box is closed with OK once `holdWhile` (checked every 20 ms while the box is up)
// turns false. The box's own event loop keeps the timers ticking meanwhile.
class BoxAnswerer {
  public:
    explicit BoxAnswerer(std::function<bool(QMessageBox&)> holdWhile = {});
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    const QStringList& texts() const { return texts_; }

  private:
    struct Poll;
    std::function<bool(QMessageBox&)> holdWhile_;
    QStringList texts_;
    std::unique_ptr<Poll> poll_;
};

class WindowOnBench : public ::testing::Test {
  protected:
    static constexpr int kDeadlineMs = 20000;

    void SetUp() override;
    void TearDown() override;

    // Builds and shows the window, then sets the count-down to 0 as the operator would,
    // so that tests do not wait for it.
    void openWindow();

    // The operator's hands.
    void click(QWidget* widget);
    void tick(QCheckBox* box);
    void typeInto(QLineEdit* edit, const QString& text);  // replaces the text
    void pickEntry(int index);                            // through the list's popup
    void typeInReaderBox(const QString& text);
    // "Save Result", then the name typed into the dialog and "Save" clicked.
    void saveByHand(const QString& path);

    // What the operator sees.
    QString status() const;
    QString verdict() const;
    QString log() const;
    QString folder() const { return folder_.path(); }
    // The card lines of TestSession.csv in the working folder (no header, no SAVED lines).
    QStringList recordCards() const;
    static QByteArray fileContent(const QString& path);  // empty when missing
    // The log as a result file holds it.
    static QByteArray asResultFile(const QString& logText);

    ::testing::AssertionResult waitFor(const char* what, const std::function<bool()>& done,
                                       int timeoutMs = kDeadlineMs);
    ::testing::AssertionResult waitForStatus(const QString& text, int timeoutMs = kDeadlineMs);
    // Nothing of `happens` within `ms`: for what must not come.
    bool staysAway(const std::function<bool()>& happens, int ms);

    TForm1& form() { return *form_; }

    test::VirtualBench bench;

  private:
    QTemporaryDir folder_;
    QString previousFolder_;
    std::unique_ptr<TForm1> form_;
};

extern const QString kInsertCard;
extern const QString kRemoveCard;
extern const QString kDetecting;
extern const QString kPowerUpFailed;

}  // namespace qel::e2e
