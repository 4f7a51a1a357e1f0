/* A program of someone else's that found the installed library through pkg-config or
 * find_package: it opens the service, lists the readers and closes again. Prints the file
 * each library was loaded from, so that the test sees which copies answered.
 * Exit status 0 when the calls gave what a service without readers gives. */
#define _GNU_SOURCE
#include <XbrPcScWin.h>
#include <dlfcn.h>
#include <stdio.h>

static const char* loaded_from(void* address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname != NULL ? info.dli_fname : "?";
}

int main(void) {
    SCARDCONTEXT context = 0;
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_READERSTATE states[XBR_MAX_READERS];
    XBR_DWORD count = XBR_MAX_READERS;
    void* service;
    int32_t opened, listed, closed;

    opened = InitLibrary_WIN(&context);
    printf("library: %s\n", loaded_from((void*)&InitLibrary_WIN));
    service = dlopen("libpcsclite.so.1", RTLD_LAZY | RTLD_NOLOAD);
    printf("service: %s\n",
           service != NULL ? loaded_from(dlsym(service, "SCardEstablishContext")) : "not loaded");
    listed = ListReader_WIN(context, entries, states, &count);
    closed = CloseLibrary_WIN(context);
    printf("InitLibrary_WIN %d, ListReader_WIN %d, CloseLibrary_WIN %d\n", (int)opened, (int)listed,
           (int)closed);
    return opened == XBR_SUCCESS && listed == XBR_PCSC_NO_READER_FOUND_ERR && closed == XBR_SUCCESS
               ? 0
               : 1;
}
