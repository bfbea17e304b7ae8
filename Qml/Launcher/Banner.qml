// The picture area of the launcher's home layout: the built-in picture, logo
// and text, which link to a fixed page. Reads the window's style sheet
// through the id kxstyle.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtGraphicalEffects 1.0
import KXQml 1.0
import "../Common"
import "../Common/Animation"

RoundedPanel {
    id: banner

    property int currentIndex: -1
    property int totalItemCount: 0
    property bool allowWebBanner: shell.allowWebBanner
    property string staticBannerImageSource: shell.isWorkstation ? "qrc:/img/static_newsfeed_background_stelo.jpg"
                                                                  : "qrc:/img/static_newsfeed_background.jpg"
    property string staticLogoImageSource: shell.isWorkstation ? "qrc:/img/static_newsfeed_foreground_stelo.png"
                                                                : "qrc:/img/static_newsfeed_foreground_velar.png"
    property string staticBannerTextSource: qsTr("Click to learn more about Ovrin %1.")
                                            .arg(qsTranslate("KXStyles", kxstyle.kxProductName))
    property string staticWebLink: shell.staticBannerUrl
    property bool alternate: false

    // The shown item's link while news are allowed and shown, else the
    // built-in one.
    function openLink() {
        if (allowWebBanner && currentIndex >= 0 && totalItemCount > 0)
            Qt.openUrlExternally(newsfeedModel.GetLink(currentIndex))
        else
            Qt.openUrlExternally(staticWebLink)
    }

    rounded: false
    hasShadow: true

    Rectangle {
        anchors.fill: parent
        color: "transparent"

        Image {
            id: bannerImage
            objectName: "bannerImage"
            width: parent.width
            height: parent.height
            source: staticBannerImageSource
            fillMode: Image.PreserveAspectCrop
            transformOrigin: Item.Center
            opacity: 1
            z: 0
            Behavior on opacity { LongNumberAnimation {} }
        }

        Image {
            id: bannerImage2
            objectName: "bannerImage2"
            width: parent.width
            height: parent.height
            source: ""
            fillMode: Image.PreserveAspectCrop
            transformOrigin: Item.Center
            opacity: 0
            z: 1
            Behavior on opacity { LongNumberAnimation {} }
        }

        Image {
            id: logoImage
            objectName: "logoImage"
            anchors.centerIn: parent
            width: 400
            height: 300
            source: staticLogoImageSource
            fillMode: Image.PreserveAspectFit
            z: 3
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 48
            color: "#40000000"
            z: 4

            KXText {
                id: bannerTitle
                objectName: "bannerTitle"
                anchors.left: parent.left
                anchors.leftMargin: 32
                anchors.right: parent.right
                anchors.rightMargin: 32
                anchors.verticalCenter: parent.verticalCenter
                text: staticBannerTextSource
                color: "white"
                elide: Text.ElideRight
                font.bold: false
                font.pixelSize: kxstyle.defaultFontSize
                Accessible.name: "Newsfeed_title"
                Accessible.role: Accessible.StaticText
                Accessible.description: text
            }
        }

        MouseArea {
            objectName: "bannerClick"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: banner.openLink()
            Accessible.name: "Newsfeed"
            Accessible.role: Accessible.Button
            Accessible.description: banner.allowWebBanner ? "Online" : "Offline"
            Accessible.onPressAction: banner.openLink()
        }
    }
}
