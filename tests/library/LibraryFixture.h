// Each test runs in a folder of its own, since the trace file lives in the current folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "XbrPcScWin.h"
#include "fake_pcsc.h"

// A power-up with the buffers the utility passes: an ATR capacity of 33 at every call.
struct PowerUp {
    SCARDHANDLE card = 0;
    uint32_t protocol = 0;
    uint32_t state = 0;
    uint32_t atrLength = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY] = {};

    int32_t Run(SCARDCONTEXT context) {
        atrLength = XBR_ATR_CAPACITY;
        return InitReader_WIN(context, "Acme KVR480 00 00", &card, &protocol, &state, atr,
                              &atrLength);
    }
};

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_pcsc_reset();
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/xbr-library-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    static void CreateTraceFile() { std::ofstream("PcScLog.txt", std::ios::binary); }
    static bool TraceFileExists() { return std::filesystem::exists("PcScLog.txt"); }
    static std::string ReadTraceFile() {
        std::ifstream in("PcScLog.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    SCARDCONTEXT Open() {
        SCARDCONTEXT context = 0;
        EXPECT_EQ(InitLibrary_WIN(&context), XBR_SUCCESS);
        return context;
    }

    std::filesystem::path previous_;
    std::filesystem::path folder_;
};
