#include "app/shell/FileIntake.h"

#include "app/shell/FileListModel.h"

#include "platform/foundation/Output.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace quorvane::shell {

namespace {

QString cleanedPath(const QUrl &url)
{
    return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
}

/// The order of a file manager: runs of digits compare by their value ("icon2" before
/// "icon10"), the rest without regard to case, then by the locale.
int compareNaturally(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ie = i;
            qsizetype je = j;
            while (ie < a.size() && a.at(ie).isDigit())
                ++ie;
            while (je < b.size() && b.at(je).isDigit())
                ++je;
            // Compare the digit runs as numbers of any length: without leading zeros, the longer
            // run is the larger; of equal length, the text decides.
            QStringView da = QStringView(a).mid(i, ie - i);
            QStringView db = QStringView(b).mid(j, je - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c;
            i = ie;
            j = je;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded();
        const QChar cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return QString::localeAwareCompare(QString(ca), QString(cb)) < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return QString::localeAwareCompare(a, b);
}

} // namespace

FileIntake::FileIntake(FileListModel *model, QObject *parent) : QObject(parent), m_model(model) {}

bool FileIntake::hasSvgExtension(const QString &path)
{
    return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) &&
           path.size() > 4; // not ".svg" alone: that is a hidden file without a name
}

SVGFile FileIntake::makeFile(const QUrl &url)
{
    const QString path = url.isLocalFile() ? cleanedPath(url) : url.path(QUrl::FullyDecoded);
    QString name = QFileInfo(path).fileName();
    // "icon.svg.svg" is shown as "icon"; a ".svg" inside the name stays.
    while (hasSvgExtension(name))
        name.chop(4);
    return SVGFile{path, name, QUrl::fromLocalFile(path)};
}

bool FileIntake::addFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const SVGFile file = makeFile(url);
    if (m_model->containsId(file.id))
        return false;
    m_model->append(file);
    return true;
}

bool FileIntake::addFolder(const QUrl &url)
{
    const QString path = url.isLocalFile() ? cleanedPath(url) : QString();
    const QFileInfo info(path);
    QDir dir(path);
    if (path.isEmpty() || !info.isDir() || !info.isReadable()) {
        platform::Output::printLine(
            QStringLiteral("The folder “%1” could not be listed.").arg(url.toDisplayString()));
        return false;
    }
    QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return compareNaturally(a.fileName(), b.fileName()) < 0;
    });
    for (const QFileInfo &entry : entries) {
        if (hasSvgExtension(entry.fileName()))
            addFile(QUrl::fromLocalFile(entry.absoluteFilePath()));
    }
    return true;
}

int FileIntake::handleImport(const QList<QUrl> &urls)
{
    const qsizetype before = m_model->files().size();
    for (const QUrl &url : urls) {
        const QFileInfo info(url.toLocalFile());
        if (url.isLocalFile() && info.isDir())
            addFolder(url);
        else if (url.isLocalFile() && hasSvgExtension(info.fileName()) && info.exists())
            addFile(url);
        else
            platform::Output::printLine(
                QStringLiteral("Not an SVG file or a folder: %1").arg(url.toDisplayString()));
    }
    return int(m_model->files().size() - before);
}

void FileIntake::loadItems(const QMimeData *data, std::function<void(QList<SVGFile>)> apply)
{
    QList<SVGFile> files;
    const QList<QMimeData *> providers = filedrag::providers(data);
    for (QMimeData *provider : providers) {
        platform::CodingError error;
        if (auto file = SVGFile::fromJsonData(provider->data(SVGFile::mimeType()), &error))
            files.append(*file);
        else
            platform::Output::printLine(
                QStringLiteral("A dropped file item could not be read: %1").arg(error.description));
        delete provider;
    }
    // Applied on a later turn, like drops whose data arrives later: the drag source may still
    // be reading its own model while the drop is delivered.
    QPointer<FileIntake> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, files, apply = std::move(apply)] {
            if (self)
                apply(files);
        },
        Qt::QueuedConnection);
}

bool FileIntake::handleDrop(const QMimeData *data)
{
    if (!data)
        return false;
    if (filedrag::hasFileItems(data)) {
        loadItems(data, [this](const QList<SVGFile> &files) {
            for (const SVGFile &file : files) {
                if (!m_model->containsId(file.id))
                    m_model->append(file);
            }
            Q_EMIT dropApplied();
        });
        return true;
    }
    bool accepted = false;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir())
            accepted = addFolder(url) || accepted;
        else if (hasSvgExtension(info.fileName()) && info.exists())
            accepted = addFile(url) || accepted;
    }
    Q_EMIT dropApplied();
    return accepted;
}

bool FileIntake::handleRowDrop(const QMimeData *data, int row)
{
    if (!filedrag::hasFileItems(data))
        return handleDrop(data);
    loadItems(data, [this, row](const QList<SVGFile> &files) {
        insertDroppedFiles(files, row < 0 ? int(m_model->files().size()) : row);
        Q_EMIT dropApplied();
    });
    return true;
}

void FileIntake::insertDroppedFiles(const QList<SVGFile> &files, int index)
{
    if (files.isEmpty())
        return;
    QList<SVGFile> list = m_model->files();
    // The index was given in the list as it stands; the items taken out before it move it up, so
    // that a row dropped between two others lands between them.
    qsizetype target = std::clamp<qsizetype>(index, 0, list.size());
    for (const SVGFile &dropped : files) {
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            if (list.at(i).id == dropped.id) {
                list.removeAt(i);
                if (i < target)
                    --target;
            }
        }
    }
    // The same item dropped twice is inserted once.
    QList<SVGFile> unique;
    for (const SVGFile &dropped : files) {
        if (std::none_of(unique.cbegin(), unique.cend(),
                         [&](const SVGFile &f) { return f.id == dropped.id; }))
            unique.append(dropped);
    }
    for (qsizetype i = 0; i < unique.size(); ++i)
        list.insert(target + i, unique.at(i));
    m_model->setFiles(list);
}

} // namespace quorvane::shell
