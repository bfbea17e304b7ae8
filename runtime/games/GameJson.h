#pragma once
// What the game library's two JSON files share beyond the member readers:
// reading a file whole within a size bound, whole-number members, and the
// checks of texts that are used as paths.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Runtime_GameManager::GameJson {

// The game library's log component; its readers log at ERROR.
inline constexpr int Component = 4;

// The member readers with the game library's priority and component.
int ReadText(const QJsonObject& object, const char* key, QString* value);
int ReadSwitch(const QJsonObject& object, const char* key, bool* value);
int ReadNumber(const QJsonObject& object, const char* key, int* value);

// Reads the file whole. 0; or the file error code (-1 when Qt gives none)
// with *what "open", "size" (larger than maxSize) or "read" (nothing read).
int ReadFile(const QString& path, qint64 maxSize, QByteArray* data, const char** what);

// A number member that must be whole and at least minimum (and fit an int).
// Missing or mistyped members fail through the member reader's own message;
// a number out of range or not whole is logged here. 0 or -1; *value is
// written only on success.
int ReadWholeNumber(const QJsonObject& object, const QString& key, int minimum, int* value);

// Whether a text may be used as a path: no NUL, no ".." element, shorter
// than the 260-character path limit. *problem says what is wrong otherwise.
bool IsUsablePath(const QString& path, const char** problem);

// The last element of a Windows or POSIX path.
QString FileName(const QString& path);

} // namespace Runtime_GameManager::GameJson
