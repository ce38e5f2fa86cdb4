#include "capture/output.h"

#include <QApplication>
#include <QClipboard>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "core/clipboard_flush.h"
#include "core/config.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/replacing_file.h"
#include "capture/capture_context.h"
#include "capture/window_shape.h"
#include "platform/clipboard.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

// Where toasts go: the screen that shows most of the selection (the primary one when there is none), and
// the point there they are centred on, in its local coordinates.
int toast_screen(const CaptureModel& model, QPoint& centre) {
    if (!model.sel_phys.isValid()) {
        const int row = model.screens.primary;
        centre = QPoint(model.screens.rows[row].logical.width / 2, model.screens.rows[row].logical.height / 2);
        return row;
    }
    const int row = selection_home_screen(model);
    centre = to_qrect(selection_on(model, row)).center();
    return row;
}

// The save dialog, proposing `proposed`. Its folder is not made here (only a save makes it): while it is
// missing the dialog opens in its nearest existing parent with the rest of the path as the name. A name
// typed without an extension gets the one of the chosen filter. Empty when cancelled.
QString ask_save_path(QWidget& parent, const QString& proposed) {
    QFileDialog dialog(&parent, QString::fromUtf8("保存截图"), QString(),
                       QString::fromUtf8("PNG 图片 (*.png);;JPEG 图片 (*.jpg)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains(QLatin1String("*.jpg")) ? QStringLiteral("jpg")
                                                                        : QStringLiteral("png"));
    });
    QString folder = QFileInfo(proposed).absolutePath();
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).path() != folder) folder = QFileInfo(folder).path();
    dialog.setDirectory(folder);
    dialog.selectFile(QDir(folder).relativeFilePath(proposed));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// save_image to the path chosen in the dialog, whose folders are made only now (opening the dialog made
// none); those made for a save that fails go again.
bool save_to_chosen_path(const QImage& image, const QString& path, QString& reason) {
    std::string error;
    std::vector<std::string> created;
    if (!platform::make_dirs(QFileInfo(path).absolutePath().toStdString(), error, &created)) {
        reason = QString::fromUtf8("无法创建文件夹（%1）").arg(QString::fromStdString(error));  // the error names it
        return false;
    }
    if (save_image(image, path, &reason)) return true;
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder) platform::remove_empty_dir(*folder);
    return false;
}

// Brings the capture back as it was before the dialog: the overlay with its selection, marks and toolbar,
// and the keyboard on it.
void come_back(QWidget& overlay) {
    overlay.show();
    overlay.raise();
    overlay.activateWindow();
}

// Where a screenshot is saved by default: the configured save folder, and a name without extension made
// by the file-name pattern from the local time now, always one inside that folder. Nothing is made here.
std::pair<std::string, std::string> default_save_place(const Config& cfg) {
    return {config_save_dir(cfg), picture_name(cfg)};
}

// The image in the file format `format` ("png", "jpg"), in memory: the toolkit's encoder leaks when the
// device it writes to fails half-way, and a file is written whole or not at all.
bool encoded(const QImage& image, const char* format, QByteArray& bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, format);
}

// `path` on lines of at most `width` characters, broken after its separators, for a toast: a window is
// never made wider than two thirds of its screen, and a longer line would be cut. A name longer than
// `width` keeps a line of its own.
QString path_on_lines(const QString& path, int width = 60) {
    QStringList lines{QString()};
    QString part;
    for (qsizetype i = 0; i < path.size(); ++i) {
        part += path[i];
        if (path[i] != '/' && path[i] != '\\' && i + 1 < path.size()) continue;
        if (!lines.last().isEmpty() && lines.last().size() + part.size() > width) lines.append(QString());
        lines.last() += part;
        part.clear();
    }
    return lines.join('\n');
}

// The outcome of a hand-over; the process that holds the clipboard is named when every attempt failed.
bool flushed(ClipboardFlush outcome) {
    if (outcome == ClipboardFlush::Failed) _clip_dump_locker();
    return outcome == ClipboardFlush::Done;
}

}  // namespace

void finish(CaptureContext& ctx, int delay_ms) {
    if (delay_ms != 0)
        QTimer::singleShot(delay_ms, ctx.app, [&ctx] { ctx.app->quit(); });
    else
        ctx.app->quit();
}

void close_now(CaptureContext& ctx) { finish(ctx, 0); }

QLabel* show_toast(const CaptureModel& model, const QString& text, int ttl_ms) {
    auto* toast = new QLabel(text);
    toast->setObjectName(QStringLiteral("toast"));
    toast->setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    toast->setAttribute(Qt::WA_ShowWithoutActivating);
    toast->setStyleSheet(
        "color:#FFFFFF;background:rgba(30,30,30,235);padding:8px 16px;border-radius:6px;font-size:13px;");
    toast->adjustSize();
    round_window_corners(*toast, 6);  // the style sheet's radius
    QPoint centre;
    const Rect screen = model.screens.rows[toast_screen(model, centre)].logical;
    // Wholly on that screen.
    const int x = std::clamp(centre.x() - toast->width() / 2, 0, std::max(0, screen.width - toast->width()));
    const int y = std::clamp(centre.y() - toast->height() / 2, 0, std::max(0, screen.height - toast->height()));
    toast->move(screen.left + x, screen.top + y);
    toast->show();
    if (ttl_ms > 0) {
        toast->setAttribute(Qt::WA_DeleteOnClose);
        QTimer::singleShot(ttl_ms, toast, &QLabel::close);
    }
    return toast;
}

void close_toasts() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("toast") && window->isVisible()) window->close();
}

void do_copy(CaptureContext& ctx, QWidget& overlay, const QWidget& sel_view) {
    const CaptureModel& model = ctx.model;
    const QRect r = current_rect_phys(model);
    const QRect sel = model.sel();
    const bool any = sel.isValid();
    log(QString::asprintf("copy: sel=(%d,%d) %dx%d dpr=%.2f win=%dx%d crop=(%d,%d) %dx%d shapes=%d",
                          any ? sel.left() : 0, any ? sel.top() : 0, any ? sel.width() : 0, any ? sel.height() : 0,
                          sel_view.devicePixelRatioF(), sel_view.width(), sel_view.height(), r.x(), r.y(), r.width(),
                          r.height(), static_cast<int>(model.shapes.size()))
            .toStdString());
    const QImage crop = output_image(model);
    const Delivery delivery = copy_or_keep(model, crop);
    // With the image nowhere, the capture stays open: it still holds the image.
    if (delivery == Delivery::nowhere) return;
    if (delivery == Delivery::clipboard) {
        log(QString::asprintf("copied %dx%d", crop.width(), crop.height()).toStdString());
        show_toast(model, QString::fromUtf8("已复制到剪贴板"));
    }
    overlay.hide();
    finish(ctx, delivery == Delivery::clipboard ? FINISH_DELAY_MS : FAILED_COPY_TOAST_MS);
}

void do_copy_text(CaptureContext& ctx, QWidget& overlay, const QString& text) {
    QApplication::clipboard()->setText(text);
    if (!flush_clipboard(text)) {
        log("copy failed: the clipboard hand-over failed; the text " + text.toStdString() + " is not kept");
        show_toast(ctx.model, QString::fromUtf8("复制到剪贴板失败：%1").arg(text), FAILED_COPY_TOAST_MS);
        return;
    }
    log("copied text " + text.toStdString());
    show_toast(ctx.model, QString::fromUtf8("已复制到剪贴板：%1").arg(text));
    overlay.hide();
    finish(ctx, FINISH_DELAY_MS);
}

void do_save(CaptureContext& ctx, QWidget& overlay) {
    const CaptureModel& model = ctx.model;
    Config cfg = load_config();
    const QImage crop = output_image(model);  // fixed before the dialog opens

    const auto [folder, name] = default_save_place(cfg);
    const QString proposed = QString::fromStdString(platform::join_path(folder, name + ".png"));

    overlay.hide();
    const QString path = ask_save_path(overlay, proposed);
    if (path.isEmpty()) {
        come_back(overlay);
        return;
    }
    QString reason;
    const bool ok = save_to_chosen_path(crop, path, reason);
    log("saved " + path.toStdString() + " -> " + (ok ? "True" : "False"));
    if (!ok) {
        // Nothing is lost: the user reads why, and the capture is there again to save elsewhere.
        QMessageBox::warning(&overlay, QString::fromUtf8(APP_TITLE), QString::fromUtf8("保存失败：") + reason);
        come_back(overlay);
        return;
    }
    show_toast(model, QString::fromUtf8("已保存"));
    finish(ctx, FINISH_DELAY_MS);
}

bool save_image(const QImage& image, const QString& path, QString* reason) {
    QString ignored;
    QString& why = reason ? *reason : ignored;
    // The toolkit's own save opens the target before it knows whether it can write the format, and
    // empties an existing file when it cannot: the format is checked first.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QByteArray format = suffix.toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) {
        why = suffix.isEmpty() ? QString::fromUtf8("文件名没有扩展名，请以 .png 或 .jpg 结尾。")
                               : QString::fromUtf8("不支持“.%1”格式，请以 .png 或 .jpg 结尾。").arg(suffix);
        return false;
    }
    // Never written in place, not even where the folder takes no new file: a failure half-way would leave
    // neither the old picture nor the new one.
    QByteArray bytes;
    if (!encoded(image, format.constData(), bytes)) {
        why = QString::fromUtf8("无法写入 %1（the image could not be encoded）").arg(QDir::toNativeSeparators(path));
        return false;
    }
    std::string error;
    const bool saved = write_whole_file(path.toStdString(), std::string_view(bytes.constData(), bytes.size()), error);
    if (!saved)
        why = QString::fromUtf8("无法写入 %1（%2）").arg(QDir::toNativeSeparators(path), QString::fromStdString(error));
    return saved;
}

bool flush_clipboard() {
    QImage image = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    const platform::ClipboardImage handed{image.width(), image.height(), image.constBits(),
                                          static_cast<std::size_t>(image.bytesPerLine())};
    return flushed(flush_clipboard_image(handed));
}

bool flush_clipboard(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return flushed(flush_clipboard_text({std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))}));
}

Delivery copy_or_keep(const CaptureModel& model, const QImage& image) {
    QApplication::clipboard()->setImage(image);
    if (flush_clipboard()) return Delivery::clipboard;
    // The clipboard would lose the image with this process: it goes where a save would put it.
    auto [folder, name] = default_save_place(load_config());
    std::string ignored;
    if (!platform::make_dirs(folder, ignored)) folder = platform::home_dir();
    // Under a name that no file has: one made meanwhile by another writer is never replaced.
    const std::string stem = platform::join_path(folder, name);
    std::string written, error;
    QByteArray bytes;
    const bool saved = encoded(image, "png", bytes) &&
                       write_numbered_file(stem, std::string_view(bytes.constData(), bytes.size()), written, error);
    const QString path = QString::fromStdString(saved ? written : numbered_png_name(stem, 1));
    log("copy failed: the clipboard hand-over failed; " +
        (saved ? "saved to " + written
               : "saving to " + path.toStdString() + " failed too (" +
                     (error.empty() ? "the image could not be encoded" : error) + ")"));
    const QString text = saved ? QString::fromUtf8("复制到剪贴板失败，已保存到\n%1").arg(path_on_lines(path))
                               : QString::fromUtf8("复制到剪贴板失败，也未能保存到\n%1").arg(path_on_lines(path));
    show_toast(model, text, FAILED_COPY_TOAST_MS);
    return saved ? Delivery::file : Delivery::nowhere;
}

void _clip_dump_locker() {
    platform::ClipboardLocker locker;
    std::string error;
    if (!platform::find_clipboard_locker(locker, error)) {
        log("clipboard locker probe error: " + error);
        return;
    }
    if (!locker.found) {
        log("clipboard: no open-owner window (GetOpenClipboardWindow=None)");
        return;
    }
    log("clipboard locked by pid=" + std::to_string(locker.pid) + " path=" + locker.path);
}

}  // namespace lumicrop
