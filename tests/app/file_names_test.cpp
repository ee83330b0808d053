// File names as bytes in the window: how a byte that is not UTF-8 is shown, the paths of a drop's
// raw URI list, the identity that makes two listed paths one file, and dialog results mapped back
// to the bytes on disk.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "AppTestSupport.h"
#include "app/FileNames.h"
#include "common/Narrow.h"

namespace quillmere {
namespace {

// The QString that names the file whose name is `bytes`, as the command line would take it.
QString fromBytes(std::string_view bytes) {
    return QString::fromStdU16String(fromNarrowBytes(bytes));
}

std::string bytesOf(const QString& path) {
    return toNarrowString(path.toStdU16String()).value_or("<not convertible>");
}

// Creates the file named by exactly these bytes (QFile would encode a stray byte with loss).
void writeByName(const std::string& bytes) {
    std::ofstream out(bytes, std::ios::binary);
    out << "x:1.2.3.4-1.2.3.4\n";
    ASSERT_TRUE(out.good()) << bytes;
}

TEST(DisplayPath, UndecodableBytesShowAsHex) {
    struct Case {
        const char* name;
        QString path;
        QString shown;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("/l/a.txt"), QStringLiteral("/l/a.txt")},
        {"UTF-8 stays", QStringLiteral("/l/caf\u00e9.txt"), QStringLiteral("/l/caf\u00e9.txt")},
        {"one stray byte", fromBytes("/l/bad\xff.txt"), QStringLiteral("/l/bad\\xFF.txt")},
        {"a cut sequence", fromBytes("\xc3x\x80"), QStringLiteral("\\xC3x\\x80")},
        {"a pair above U+FFFF stays", QString::fromUtf8("\xf0\x90\x82\x80"),
         QString::fromUtf8("\xf0\x90\x82\x80")},
        {"another lone surrogate", QString(QChar(0xD800)), QStringLiteral("\\uD800")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayPath(c.path), c.shown);
        EXPECT_FALSE(displayPath(c.path).contains(QChar(0xFFFD)));
    }
}

TEST(PathsFromUriList, RawBytesPercentDecoded) {
    const QString host = QSysInfo::machineHostName();
    const QByteArray list = "# a comment line\r\n"
                            "file:///tmp/bad%FF.txt\r\n"
                            "file:///tmp/caf%C3%A9%20list.txt\r\n"
                            "\r\n"
                            "file://localhost/tmp/local.txt\r\n"
                            "file://" +
                            host.toUtf8() +
                            "/tmp/this-host.txt\r\n"
                            "file://elsewhere.example/tmp/remote.txt\r\n"
                            "https://example.com/list.txt\r\n"
                            "FILE:/tmp/short%25form.txt\n"
                            "file:///tmp/hash%23and%3Fquery.txt?x#y";
    const QStringList paths = pathsFromUriList(list);
    ASSERT_EQ(paths.size(), 6) << ::testing::PrintToString(paths);
    EXPECT_EQ(bytesOf(paths[0]), "/tmp/bad\xff.txt") << "the byte itself, never U+FFFD";
    EXPECT_EQ(paths[1], QStringLiteral("/tmp/caf\u00e9 list.txt"));
    EXPECT_EQ(paths[2], QStringLiteral("/tmp/local.txt"));
    EXPECT_EQ(paths[3], QStringLiteral("/tmp/this-host.txt"));
    EXPECT_EQ(paths[4], QStringLiteral("/tmp/short%form.txt"));
    EXPECT_EQ(paths[5], QStringLiteral("/tmp/hash#and?query.txt"));
    EXPECT_TRUE(pathsFromUriList("").isEmpty());
}

class FileIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("sub")));
        testing::writeFile(dir() + "/x.txt", "x");
        testing::writeFile(dir() + "/Data.txt", "D");
        testing::writeFile(dir() + "/data.txt", "d");
        writeByName(bytesOf(dir()) + "/bad\xff.txt");
        ASSERT_TRUE(QFile::link(dir() + "/x.txt", dir() + "/link.txt"));
    }
    QString dir() const { return m_folder.path(); }

    QTemporaryDir m_folder;
};

TEST_F(FileIdentityTest, SameFileSameIdentity) {
    struct Case {
        const char* name;
        QString left;
        QString right;
        bool same;
    };
    const Case cases[] = {
        {"./ in between", dir() + "/x.txt", dir() + "/./x.txt", true},
        {"through ..", dir() + "/x.txt", dir() + "/sub/../x.txt", true},
        {"a link to it", dir() + "/x.txt", dir() + "/link.txt", true},
        {"double slash", dir() + "/x.txt", dir() + "//x.txt", true},
        {"case variants are two files", dir() + "/Data.txt", dir() + "/data.txt", false},
        {"missing, two spellings", dir() + "/none.txt", dir() + "/sub/../none.txt", true},
        {"missing, two cases", dir() + "/NONE.txt", dir() + "/none.txt", false},
        {"missing and existing", dir() + "/none.txt", dir() + "/x.txt", false},
        {"a name that is not UTF-8", fromBytes(bytesOf(dir()) + "/bad\xff.txt"),
         fromBytes(bytesOf(dir()) + "/./bad\xff.txt"), true},
        {"not UTF-8, and its lossy decoding", fromBytes(bytesOf(dir()) + "/bad\xff.txt"),
         dir() + QStringLiteral("/bad\uFFFD.txt"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileIdentity(c.left) == fileIdentity(c.right), c.same)
            << fileIdentity(c.left).toStdString() << " / " << fileIdentity(c.right).toStdString();
    }
}

TEST_F(FileIdentityTest, DialogResultsFindTheBytesOnDisk) {
    // Qt's own dialog decodes the name with loss: bad\xFF.txt comes back as bad\uFFFD.txt.
    const QString shown = dir() + QStringLiteral("/bad\uFFFD.txt");
    EXPECT_EQ(bytesOf(recoverDialogPath(shown)), bytesOf(dir()) + "/bad\xff.txt");
    // A path that exists, or that has no replacement character, is taken as it is.
    EXPECT_EQ(recoverDialogPath(dir() + "/x.txt"), dir() + "/x.txt");
    EXPECT_EQ(recoverDialogPath(dir() + "/new.txt"), dir() + "/new.txt");
    // A new file to save, in a folder whose name was decoded with loss: the folder is found,
    // the new name kept.
    const std::string badFolder = bytesOf(dir()) + "/dir\xfe";
    ASSERT_EQ(::mkdir(badFolder.c_str(), 0700), 0);
    EXPECT_EQ(bytesOf(recoverDialogPath(dir() + QStringLiteral("/dir\uFFFD/out.txt"))),
              badFolder + "/out.txt");
    // Two names that decode alike: no guess.
    writeByName(bytesOf(dir()) + "/bad\xfe.txt");
    EXPECT_EQ(recoverDialogPath(shown), shown);
}

}  // namespace
}  // namespace quillmere
