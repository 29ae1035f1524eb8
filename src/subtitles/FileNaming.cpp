/*
 * Builds file names from other names: swaps the last extension of a name or URL path, and cleans a
 * free text into a usable file name.
 */
#include "subtitles/FileNaming.h"

QString replacingLastExtension(const QString& fileName, const QString& extension) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Only a dot after the first character counts, so ".mp4" keeps its whole name and gains
    // ".srt".
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    return base + u'.' + extension;
}

QUrl replacingLastExtension(const QUrl& url, const QString& extension) {
    const QString path = url.path();
    const qsizetype slash = path.lastIndexOf(u'/');
    QUrl result = url;
    // Without a slash, lastIndexOf gives -1, so left(0) is empty and mid(0) is the whole path.
    result.setPath(path.left(slash + 1) + replacingLastExtension(path.mid(slash + 1), extension));
    return result;
}

QString safeFileName(const QString& name, int maxBytes) {
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            cleaned += u' ';
        else if (QStringView(u"/\\:*?\"<>|").contains(c))
            cleaned += u'_';
        else
            cleaned += c;
    }
    cleaned = cleaned.simplified();
    while (cleaned.startsWith(u'.'))
        cleaned.remove(0, 1);
    // Cut by code points, so that a surrogate pair is never split.
    while (cleaned.toUtf8().size() > maxBytes) {
        // A trailing low surrogate means the last code point takes two QChars, so both go at once.
        cleaned.chop(cleaned.size() >= 2 && cleaned.back().isLowSurrogate() ? 2 : 1);
    }
    // Cutting can leave a space at the end, which trimming removes.
    return cleaned.trimmed();
}
