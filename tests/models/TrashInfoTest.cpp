#include "models/MovieFiles.h"
#include "models/TrashInfo.h"

#include "TestEnv.h"
#include "TestMedia.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The entry of the home trash for the trashed file named `trashedName`.
QByteArray entry(const QString& trashedName) {
    QFile info(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/info/") +
               trashedName + QStringLiteral(".trashinfo"));
    return info.open(QIODevice::ReadOnly) ? info.readAll() : QByteArray();
}

// The value of `key` in an entry's lines.
QByteArray value(const QByteArray& entry, const QByteArray& key) {
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    return {};
}

}  // namespace

// A trashed file's entry tells where it was in the form a file manager restores it from: the
// path's bytes escaped as in URLs, which unescape to the very name it had, "%" and all.
TEST(TrashInfo, ATrashedFileCanBeRestoredUnderItsOwnName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("my movies #1"));
    const QByteArray folderEscaped = QFile::encodeName(dir.path()).toPercentEncoding("/") + "/my%20movies%20%231/";
    const struct {
        const char* name;
        const char* escaped;
    } cases[] = {
        {"percent%20x.mp4", "percent%2520x.mp4"},
        {"what?.mp4", "what%3F.mp4"},
        {"take #2.mov", "take%20%232.mov"},
        {"caf\u00e9 \u6620\u753b.mp4", "caf%C3%A9%20%E6%98%A0%E7%94%BB.mp4"},
        {"a&b=c+d;e.mp4", "a%26b%3Dc%2Bd%3Be.mp4"},
        {"plain-name_1.0~.mp4", "plain-name_1.0~.mp4"},
    };
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        const QString file = folder + u'/' + name;
        ASSERT_TRUE(writeFile(file, "movie"));
        ASSERT_TRUE(MovieFiles::trash(QUrl::fromLocalFile(file)));
        ASSERT_FALSE(QFileInfo::exists(file));
        const QByteArray info = entry(name);
        EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.toStdString();
        const QByteArray path = value(info, "Path");
        EXPECT_EQ(path.toStdString(), (folderEscaped + c.escaped).toStdString());
        EXPECT_EQ(QFile::decodeName(QByteArray::fromPercentEncoding(path)).toStdString(), file.toStdString());
        const QDateTime deleted = QDateTime::fromString(QString::fromLatin1(value(info, "DeletionDate")), Qt::ISODate);
        EXPECT_TRUE(deleted.isValid() && deleted >= before && deleted <= QDateTime::currentDateTime())
            << info.toStdString();
    }

    // A second file of a name the trash holds already goes in under a name of its own, and its
    // entry is the one written anew.
    const QString again = dir.filePath(QStringLiteral("percent%20x.mp4"));
    ASSERT_TRUE(writeFile(again, "another movie"));
    QFile moved(again);
    ASSERT_TRUE(moved.moveToTrash());
    const QString trashedName = QFileInfo(moved.fileName()).fileName();
    ASSERT_NE(trashedName, QStringLiteral("percent%20x.mp4"));
    ASSERT_TRUE(TrashInfo::rewrite(again, moved.fileName()));
    EXPECT_EQ(value(entry(trashedName), "Path").toStdString(),
              (QFile::encodeName(dir.path()).toPercentEncoding("/") + "/percent%2520x.mp4").toStdString());
    EXPECT_EQ(value(entry(QStringLiteral("percent%20x.mp4")), "Path").toStdString(),
              (folderEscaped + "percent%2520x.mp4").toStdString());

    // A file that is in no trash has no entry to write.
    QString error;
    EXPECT_FALSE(TrashInfo::rewrite(again, dir.filePath(QStringLiteral("elsewhere.mp4")), &error));
    EXPECT_FALSE(error.isEmpty());
}
