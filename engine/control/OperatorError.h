#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

namespace qel {

// An error that ends the event handler in which it arose, shown to the operator by the
// application's default error report (a setting that is no whole number, a result file
// that cannot be written).
class OperatorError : public std::exception {
  public:
    explicit OperatorError(QString message)
        : message_(std::move(message)), bytes_(message_.toLocal8Bit()) {}

    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return bytes_.constData(); }

  private:
    QString message_;
    QByteArray bytes_;
};

}  // namespace qel
