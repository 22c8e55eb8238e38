// What the settings tests put where the program looks for its files: bytes, a folder or a
// FIFO, the parent folders made as needed.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

namespace sorvane::testing {

enum class Place { file, folder, fifo, none };

// `bytes` as the whole file at `path`, readable by its owner alone, as the program keeps its
// files.
inline void write_file(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QFileInfo(path).dir().mkpath(QStringLiteral(".")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// `place` at `path`: a file holding `contents`, a folder, a FIFO without a writer, or
// nothing at all.
inline void lay_down(const QString& path, Place place, const QByteArray& contents = {}) {
    switch (place) {
        case Place::file:
            write_file(path, contents);
            break;
        case Place::folder:
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        case Place::fifo:
            ASSERT_TRUE(QFileInfo(path).dir().mkpath(QStringLiteral(".")));
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Place::none:
            break;
    }
}

// `size` bytes of noise, the same in every run.
inline QByteArray random_bytes(int size) {
    std::mt19937 generator(7);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

}  // namespace sorvane::testing
