#pragma once
// Readers of single members of a JSON object, shared by the game library's
// files and the 3D runtime's cache files. They never throw and return 0 or
// -1; on failure the output keeps what it held (the list readers keep the
// elements appended before the failure). Every problem is logged with the
// caller's priority and component, unless the priority is -1; a null object
// or output is always an error of the utilities component.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace JsonMembers {

// Log priority that silences the readers' messages (all but wrong arguments).
inline constexpr int NoLog = -1;

// A number; one that is not whole or does not fit an int reads as 0.
int GetIntFromJsonInt(const QJsonObject* object, const QString& key, int* value, int logPriority, int logComponent);
// A string; "NA" and "NILL" (any case) leave the output as it was.
int GetStringFromJsonString(const QJsonObject* object, const QString& key, QString* value, int logPriority,
                            int logComponent);
// The string "TRUE" or "FALSE" (any case). A missing member reads as false
// and is no failure.
int GetBooleanFromJsonString(const QJsonObject* object, const QString& key, bool* value, int logPriority,
                             int logComponent);
// A string of base-10 integers separated by ";", appended in order; an empty
// part fails (so do an empty string and a trailing ";").
int GetIntsFromJsonString(const QJsonObject* object, const QString& key, QList<int>* values, int logPriority,
                          int logComponent);
// A string split at the separator (case-sensitive), empty parts dropped,
// appended in order and untrimmed.
int GetStringsFromJsonString(const QJsonObject* object, const QString& key, QStringList* values,
                             const QString& separator, int logPriority, int logComponent);

} // namespace JsonMembers
