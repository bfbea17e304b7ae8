#pragma once
// The QML image provider "gameIcon": "image://gameIcon/<icon>" with an entry
// of the game list's icon, "file:///" and the path of the game's executable
// or icon file. The picture comes from the shell (Platform::ShellItemImage);
// ":global" gives the global settings' picture and an empty id the gaming
// picture. A path the shell cannot show (missing, without a picture, longer
// than the shell takes) gives an empty image. Loaded on the engine's image
// thread; the provider keeps no state.
#include <QQuickImageProvider>

namespace UI_GameManager {

class GameImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* ProviderId = "gameIcon";

    GameImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // A bitmap of the shell as Qt takes it over (premultiplied): one whose
    // colour exceeds its alpha somewhere came with straight alpha and is
    // premultiplied once; one that is premultiplied already is left as it is.
    static QImage FromShellBitmap(const QImage& bitmap);
};

} // namespace UI_GameManager
