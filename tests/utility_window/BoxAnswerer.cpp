// Preloaded into the program under test: answers every message box at once with OK and
// writes its caption and text to stderr, so that a test sees what the operator would have
// seen and the program goes on by itself. Other dialogs run as usual.

#include <dlfcn.h>

#include <QDialog>
#include <QMessageBox>
#include <cstdio>

int QDialog::exec() {
    if (auto* box = qobject_cast<QMessageBox*>(this)) {
        std::fprintf(stderr, "message box [%s] %s\n", qPrintable(box->windowTitle()),
                     qPrintable(box->text()));
        std::fflush(stderr);
        return QMessageBox::Ok;
    }
    using Exec = int (*)(QDialog*);
    static const auto real = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "_ZN7QDialog4execEv"));
    return real(this);
}
