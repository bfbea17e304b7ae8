#pragma once
// Precompiled.h and Qt's modules, for the test programs that link Qt.
#include "Precompiled.h"

#include <QtCore>
#include <QtGui>
#include <QtQml>
#include <QtQuick>
