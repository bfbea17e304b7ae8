#pragma once
// Qt's accessibility (AT-SPI) over the several Qt application objects that
// one process makes one after the other. Qt keeps two things for the whole
// process that belong to one application object: its accessibility factories
// are cleared once, when the process's first application object ends, while
// Qt Quick installs its factory only once, with the first document that
// imports it (the windows of every later application object would have no
// accessible objects); and the connection to the accessibility bus stays
// open, so the bus's registry keeps listing an application that has gone.

namespace Platform {

// Before the process's first Qt application object (on the thread that will
// make it): lets Qt's once-per-process clean-up of the accessibility
// factories run now, so that every factory installed later stays. Nothing
// happens when an application object exists or the clean-up has run.
void PrepareQtAccessibility();

// After a Qt application object is gone (on its thread): leaves the
// accessibility bus, so that the registry drops the application, and the
// next application object joins it anew.
void LeaveQtAccessibilityBus();

} // namespace Platform
