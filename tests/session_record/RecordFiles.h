#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "results/CardOutcome.h"

// What the record's tests share: reading files and an RFC 4180 reader that tells a whole
// record from one cut short.

// Where the operator finds the record of a folder.
inline QString RecordFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("TestSession.csv"));
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool WriteAll(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The records of a CSV text, each ended by CR LF outside quotes. `torn` gets what follows
// the last complete record (empty when the text ends with one).
inline std::vector<QStringList> ParseCsv(const QByteArray& text, QByteArray* torn = nullptr) {
    std::vector<QStringList> records;
    QStringList fields;
    QByteArray field;
    bool quoted = false;
    qsizetype recordStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << QString::fromUtf8(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields << QString::fromUtf8(field);
            field.clear();
            records.push_back(fields);
            fields.clear();
            ++i;
            recordStart = i + 1;
        } else {
            field += c;
        }
    }
    if (torn != nullptr) *torn = text.mid(recordStart);
    return records;
}

// A card whose every field tells it apart: its number in the commands column.
inline qel::CardOutcome NumberedCard(int number, const QString& reader) {
    qel::CardOutcome card;
    card.finishedAt = QDateTime(QDate(2026, 12, 16), QTime(6, 0, 0), Qt::OffsetFromUTC, 3600);
    card.reader = reader;
    card.atr = QByteArray::fromHex("3B8F8001804F0CA000000306030001000000006A");
    card.verdict = qel::Verdict::Pass;
    card.secondsText = QStringLiteral("0.0123");
    card.seconds = 0.0123;
    card.commandsSent = number;
    return card;
}

// The appender's reader, with quotes and line breaks so that a kill can fall inside a quoted
// field. A kill stops a write only between two pages of it, so the name is far longer than
// any reader's: each line then spans dozens of pages and most kills cut one short.
inline QString AppenderReader() {
    return QStringLiteral("Acme \"KVR480\"\r\n00, 00 ") + QString(300000, u'x');
}
