/*
 * Tests how the accepted reader name is chosen and matched. SupportedNamePrefix takes the first
 * line of a name file, up to a zero byte or 126 bytes, and keeps the built-in name when the file
 * is absent, empty or unreadable. IsSupportedReaderText accepts a reader text that starts with
 * that prefix. Each test gets a fresh temporary folder, so no name file exists until Write makes
 * one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <string_view>

#include "control/SupportedReader.h"

namespace {

using qel::IsSupportedReaderText;
using qel::SupportedName;
using qel::SupportedNamePrefix;

SupportedName BuiltIn() {
    // Value-initialising zero-fills the array, so copying six characters without a zero still
    // leaves the name terminated.
    SupportedName name{};
    std::memcpy(name.data(), "KVR480", 6);
    return name;
}

class ReaderNameFile : public ::testing::Test {
  protected:
    // WriteOnly truncates, so each call replaces the previous content; the QFile closes when it
    // leaves scope, before Accepts reads the file.
    QString Write(const QByteArray& content) {
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path_;
    }
    // The prefix is worked out from the file again on every call, so it reflects the latest Write.
    bool Accepts(const char* readerText) {
        return IsSupportedReaderText(readerText, SupportedNamePrefix(BuiltIn(), path_));
    }

    QTemporaryDir dir_;
    // path_ is built from dir_, so dir_ must stay declared first.
    QString path_ = dir_.filePath(QStringLiteral("Readername.txt"));
};

TEST_F(ReaderNameFile, WithoutTheFileTheBuiltInNameIsThePrefix) {
    EXPECT_TRUE(Accepts("KVR480 00"));
    // The match is a case-sensitive prefix test on the whole name: a longer model text that starts
    // with it passes, one a character short fails.
    EXPECT_TRUE(Accepts("KVR4801 00"));
    EXPECT_FALSE(Accepts("KVR48 00"));
    EXPECT_FALSE(Accepts("kvr480 00"));
    EXPECT_FALSE(Accepts(""));
}

TEST_F(ReaderNameFile, TheFirstLineReplacesTheNameWhateverItsLineEnd) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view content;
        const char* accepted;
        const char* rejected;
    } cases[] = {
        {"ZX9"sv, "ZX9 00", "KVR480 00"},
        {"ZX9\n"sv, "ZX9 00", "KVR480 00"},
        {"ZX9\r\n"sv, "ZX9 00", "KVR480 00"},
        {"ZX9\r\nKVR480\r\n"sv, "ZX9 01", "KVR480 00"},
        {"Z"sv, "ZX9 00", "KVR480 00"},  // a short name is a prefix of several models
        {""sv, "KVR480 00", "ZX9 00"},   // an empty file keeps the built-in name
        {"\r\n"sv, "KVR480 00", "ZX9 00"},
        {"ZX\0"
         "9"sv,
         "ZX 00", "KVR480 00"},  // the name ends at a zero byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The sv literals keep their exact length, including the embedded zero byte, and
        // QByteArray with an explicit size writes them byte for byte.
        Write(QByteArray(c.content.data(), static_cast<qsizetype>(c.content.size())));
        EXPECT_TRUE(Accepts(c.accepted));
        EXPECT_FALSE(Accepts(c.rejected));
    }
}

TEST_F(ReaderNameFile, ReadsAtMost126BytesOfTheFirstLine) {
    const std::string longName(200, 'Q');
    Write(QByteArray::fromStdString(longName + "\n"));
    const SupportedName prefix = SupportedNamePrefix(BuiltIn(), path_);
    // 200 Q's are cut to a 126-byte prefix, so 126 Q's match it and 125 fall short.
    EXPECT_EQ(std::strlen(prefix.data()), 126U);
    EXPECT_TRUE(IsSupportedReaderText(QByteArray(126, 'Q'), prefix));
    EXPECT_FALSE(IsSupportedReaderText(QByteArray(125, 'Q'), prefix));
}

TEST_F(ReaderNameFile, AFileThatCannotBeOpenedGivesTheBuiltInName) {
    // A folder of that name exists but reads as no text.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Readername.txt")));
    SupportedName other{};
    std::memcpy(other.data(), "OTHER", 5);
    // Passing a different name shows that the fallback is the built-in default itself, not the
    // name given.
    EXPECT_STREQ(SupportedNamePrefix(other, path_).data(), "KVR480");
}

TEST(SelectedReaderName, KeepsAtMost63Bytes) {
    const std::string longText(100, 'K');
    const auto cut = qel::CutSelectedName(longText.c_str(), longText.size());
    EXPECT_EQ(std::strlen(cut.data()), 63U);
    EXPECT_STREQ(qel::CutSelectedName("KVR480 00", 9).data(), "KVR480 00");
    // A text without its zero inside the given length stops at the length.
    const char unterminated[4] = {'A', 'B', 'C', 'D'};
    EXPECT_STREQ(qel::CutSelectedName(unterminated, 3).data(), "ABC");
}

}  // namespace
