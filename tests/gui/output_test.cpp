// Saving the composed image: the format follows the extension, and a failed save loses nothing.
#include "capture/output.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <random>

#include "unit/file_size_limit.h"

namespace lumicrop {
namespace {

QImage picture() {
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 6, y * 8, 128));
    return image;
}

QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture whose PNG is large (noise does not compress): its writing crosses a small file-size limit.
QImage noise() {
    QImage image(300, 300, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random() & 0xFFFFFF);
    return image;
}

// A folder in which no new file can be made, while the file already in it may be written: the folder is
// made read-only, and this thread gives up the capability that lets root ignore that (tests run as root
// in CI), until the end of the scope.
class FolderTakesNoNewFile {
public:
    explicit FolderTakesNoNewFile(const QString& folder) : folder_(folder) {
        QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (::geteuid() != 0) return;
        EXPECT_EQ(::syscall(SYS_capget, &header_, saved_), 0);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
        EXPECT_TRUE(dropped_);
    }
    ~FolderTakesNoNewFile() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
        QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private:
    QString folder_;
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

class SaveImageTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // The names in the folder: a failed save must leave no temporary file behind.
    QStringList names() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QTemporaryDir dir;
};

TEST_F(SaveImageTest, FormatFollowsTheExtension) {
    const struct {
        const char* name;
        QByteArray format;
        bool lossless;
    } cases[] = {{"shot.png", "png", true},
                 {"shot.PNG", "png", true},
                 {"shot.jpg", "jpeg", false},
                 {"截图 1.jpeg", "jpeg", false},
                 {"shot.bmp", "bmp", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(save_image(picture(), path(c.name)));
        QImageReader reader(path(c.name));
        EXPECT_EQ(reader.format(), c.format);
        QImage back = reader.read().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(back.size(), picture().size());
        if (c.lossless) {
            EXPECT_EQ(back, picture());
        }
    }
}

TEST_F(SaveImageTest, ReplacesAnExistingFile) {
    QFile old(path("shot.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("an older file") > 0);
    old.close();
    ASSERT_TRUE(save_image(picture(), path("shot.png")));
    EXPECT_EQ(QImage(path("shot.png")).convertToFormat(QImage::Format_RGB32), picture());
    EXPECT_EQ(names(), QStringList{"shot.png"});
}

// A file under a name the image cannot be written as keeps its bytes; nothing else is left behind.
TEST_F(SaveImageTest, FailedSaveLeavesTheExistingFileAlone) {
    for (const char* name : {"notes.txt", "shot", "archive.tar.zz"}) {
        SCOPED_TRACE(name);
        QFile existing(path(name));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly) && existing.write("precious") > 0);
        existing.close();
        EXPECT_FALSE(save_image(picture(), path(name)));
        EXPECT_EQ(bytes_of(path(name)), "precious");
        EXPECT_TRUE(QFile::remove(path(name)));
        EXPECT_TRUE(names().isEmpty()) << names().join(' ').toStdString();
    }
}

// A save that fails half-way, where new files can be made and where they cannot: the picture that was
// there stays byte for byte, nothing else is left, and the user is told why.
TEST_F(SaveImageTest, AWriteThatFailsHalfWayLeavesTheOldPictureWhole) {
    const QByteArray old_picture(20000, 'p');
    for (bool folder_takes_new_files : {true, false}) {
        SCOPED_TRACE(folder_takes_new_files ? "writable folder" : "folder that takes no new file");
        QFile old(path("shot.png"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write(old_picture) == old_picture.size());
        old.close();
        QString reason;
        {
            std::optional<FolderTakesNoNewFile> read_only;
            if (!folder_takes_new_files) read_only.emplace(dir.path());
            test::FileSizeLimit limit(4096);
            EXPECT_FALSE(save_image(noise(), path("shot.png"), &reason));
        }
        EXPECT_EQ(bytes_of(path("shot.png")), old_picture);
        EXPECT_EQ(names(), QStringList{"shot.png"});
        EXPECT_TRUE(reason.startsWith(QString::fromUtf8("无法写入 "))) << reason.toStdString();
    }
    // Without the limit the same picture replaces the old one.
    ASSERT_TRUE(save_image(noise(), path("shot.png")));
    EXPECT_EQ(QImage(path("shot.png")).convertToFormat(QImage::Format_RGB32), noise());
}

TEST_F(SaveImageTest, MissingFolderFailsCleanly) {
    EXPECT_FALSE(save_image(picture(), path("no such folder/shot.png")));
    EXPECT_TRUE(names().isEmpty());
}

// A save that fails says why, for the user.
TEST_F(SaveImageTest, FailureSaysWhy) {
    const struct {
        const char* name;
        const char* reason_starts;
    } cases[] = {
        {"shot", "文件名没有扩展名"}, {"shot.txt", "不支持“.txt”格式"}, {"no such folder/shot.png", "无法写入 "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        EXPECT_FALSE(save_image(picture(), path(c.name), &reason));
        EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason_starts))) << reason.toStdString();
        EXPECT_TRUE(names().isEmpty());
    }
}

}  // namespace
}  // namespace lumicrop
