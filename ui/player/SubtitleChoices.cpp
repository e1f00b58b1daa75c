/*
 * Keeps subtitle choices per video key in a map that lives for the whole run, builds the menu
 * names of subtitle tracks, and finds a subtitle file beside a local video. keyOf produces the key
 * that keep and find use, and an empty key is never stored. sidecarFor first probes the exact
 * names in suffix order, then lists the folder for names with one language part and prefers a
 * Chinese tag.
 */
#include "ui/player/SubtitleChoices.h"

#include "ui/player/PlayerPaths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace SubtitleChoices {

namespace {

// What the subtitle reader reads, in the order a sidecar is looked for.
const char* const kSidecarSuffixes[] = {"srt", "ass", "ssa", "sub"};
// Language parts of a sidecar's name that come first.
const char* const kChineseTags[] = {"zh", "chi", "zho", "chs", "cht", "cn", "sc", "tc", "zh-cn", "zh-hans"};

std::map<std::string, Choice>& kept()
{
    // For the run, never destroyed: nothing to tidy at exit.
    static auto& choices = *new std::map<std::string, Choice>;
    return choices;
}

bool isChineseTag(const QString& tag)
{
    const QString lower = tag.toLower();
    for (const char* chinese : kChineseTags)
        if (lower == QLatin1String(chinese))
            return true;
    return false;
}

// Names of the languages tracks carry most, as the menu shows them.
QString languageName(const QString& code)
{
    static const struct {
        const char* code;
        const char* name;
    } names[] = {
        {"chi", "中文"}, {"zho", "中文"}, {"zh", "中文"},  {"chs", "简体中文"}, {"cht", "繁体中文"}, {"eng", "英文"},
        {"en", "英文"},  {"jpn", "日文"}, {"ja", "日文"},  {"kor", "韩文"},     {"ko", "韩文"},     {"fre", "法文"},
        {"fra", "法文"}, {"ger", "德文"}, {"deu", "德文"}, {"spa", "西班牙文"}, {"rus", "俄文"},
    };
    const QString lower = code.trimmed().toLower();
    for (const auto& entry : names)
        if (lower == QLatin1String(entry.code))
            return QString::fromUtf8(entry.name);
    // "und" (undetermined) gives an empty name so that trackName falls back to the title or
    // ordinal; an unknown code comes back trimmed as it was given.
    return lower == QLatin1String("und") ? QString() : code.trimmed();
}

}  // namespace

QString trackName(const QString& title, const QString& language, int ordinal)
{
    const QString spoken = languageName(language);
    const QString own = title.trimmed();
    // A title that already contains the language's menu name stays alone; otherwise a known
    // language is appended in full-width brackets after the title.
    if (!own.isEmpty())
        return spoken.isEmpty() || own.contains(spoken, Qt::CaseInsensitive) ? own
                                                                              : QStringLiteral("%1（%2）").arg(own, spoken);
    if (!spoken.isEmpty())
        return spoken;
    // With neither a title nor a known language, only the ordinal tells tracks apart.
    return QStringLiteral("字幕 %1").arg(ordinal);
}

QString fileDialogFilter()
{
    return QStringLiteral("字幕文件 (*.srt *.ass *.ssa *.sub *.txt);;所有文件 (*)");
}

bool isSubtitleName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const char* known : kSidecarSuffixes)
        if (suffix == QLatin1String(known))
            return true;
    return false;
}

std::string keyOf(const Video& video)
{
    // A positive service id takes precedence over the path, so the video keeps its choice
    // whichever file or address it plays from; ids of 0 or less fall back to the path.
    if (video.videoId > 0)
        return "video:" + std::to_string(video.videoId);
    const std::string path = textOrEmpty(video.m3u8File);
    // The prefixes keep an id and a path that read alike, such as "5", from sharing a key.
    return path.empty() ? std::string() : "path:" + path;
}

void keep(const std::string& key, const Choice& choice)
{
    // Without this check, records lacking both an id and a path would all share one entry.
    if (!key.empty())
        kept()[key] = choice;
}

std::optional<Choice> find(const std::string& key)
{
    auto found = kept().find(key);
    if (found == kept().end())
        return std::nullopt;
    return found->second;
}

void clear() { kept().clear(); }

std::string sidecarFor(const std::string& path)
{
    // Relative paths are refused because the folder to search would depend on the working
    // directory.
    if (path.empty() || PlayerPaths::isWebAddress(path))
        return {};
    const QFileInfo video(QString::fromStdString(path));
    if (!video.isAbsolute())
        return {};
    const QDir folder = video.absoluteDir();
    const QString base = video.completeBaseName();
    // The exact names first: a few look-ups, no listing of the folder.
    for (const char* suffix : kSidecarSuffixes) {
        // Lower and upper case of each suffix are probed, e.g. "film.srt" and then "film.SRT",
        // before the next suffix.
        for (const QString& name : {base + '.' + QLatin1String(suffix), base + '.' + QString(suffix).toUpper()}) {
            const QFileInfo file(folder.filePath(name));
            if (file.isFile() && file.isReadable())
                return file.absoluteFilePath().toStdString();
        }
    }
    // Then "name.<language>.srt" and the like.
    QStringList patterns;
    // A "[" in the video's name would open a wildcard set, so it is written as "[[]": the name
    // "a[1]" gives the pattern "a[[]1].*.srt".
    for (const char* suffix : kSidecarSuffixes)
        patterns << QString(base).replace('[', QStringLiteral("[[]")) + QStringLiteral(".*.") + suffix;
    QFileInfoList found = folder.entryInfoList(patterns, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    // A "*" also matches empty or dotted middles, so "film..srt" (empty middle) and
    // "film.zh.forced.srt" (dotted middle) are removed, while "film.zh.srt" stays.
    found.removeIf([&](const QFileInfo& file) {
        // One part between the video's name and the suffix: its language.
        if (!file.completeBaseName().startsWith(base + '.'))
            return true;
        const QString middle = file.completeBaseName().mid(base.size() + 1);
        return middle.isEmpty() || middle.contains('.') || !isSubtitleName(file.fileName());
    });
    if (found.isEmpty())
        return {};
    // The list is sorted by name ignoring case, so without a Chinese tag the first name wins, e.g.
    // "film.en.srt" before "film.fr.srt".
    auto chinese = std::find_if(found.begin(), found.end(), [&](const QFileInfo& file) {
        return isChineseTag(file.completeBaseName().mid(base.size() + 1));
    });
    return (chinese != found.end() ? *chinese : found.first()).absoluteFilePath().toStdString();
}

}  // namespace SubtitleChoices
