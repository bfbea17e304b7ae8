#pragma once
// What assistive technologies are told of the Qt Quick windows. Qt 5.15
// calls an item showing whenever it is visible and meets its window's
// rectangle; the interfaces this factory makes say an item shows only where
// a pointer could reach it: on a screen, inside every clipping item around
// it (a scrolled view) and not under an item painted over it that takes the
// pointer's presses (the launcher's tile bar, an in-page dialog). A control
// (an object holding no other) is judged at its centre, where a click on it
// lands; a container shows while any part of it does. An item under a shown
// modal cover (an item whose property "modalCover" is true: the in-page
// dialog) is not sensitive either, as nothing there responds until the cover
// goes; a window that is transparent or off every screen shows nothing.
// Each object offers each of its actions once, and a combo box offers what
// it shows as its text (its property "displayText").
//
// Everything else an interface says is Qt Quick's own: each interface made
// here wraps the one Qt Quick makes for the same object.
namespace UI_Common {

// Puts the factory before Qt Quick's own; called again once Qt Quick has
// added its own (when a window's document is read), it moves it back in
// front. UI thread only.
void InstallAccessibleShowing();

} // namespace UI_Common
