// The picture area of the launcher's home layout. While the news model is
// visible, web content is allowed and it has items, it rotates through them:
// every navigation time the next background slides in from the right, the
// logo cross-fades and the title changes; a click opens the item's link.
// Otherwise it shows the built-in picture, logo and text, which link to a
// fixed page. Reads the window's style sheet through the id kxstyle.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtGraphicalEffects 1.0
import KXQml 1.0
import "../Common"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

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
    // built-in one. An item without a web link opens nothing.
    function openLink() {
        if (allowWebBanner && currentIndex >= 0 && totalItemCount > 0) {
            var link = newsfeedModel.GetLink(currentIndex)
            if (link !== "")
                Qt.openUrlExternally(link)
        } else {
            Qt.openUrlExternally(staticWebLink)
        }
    }

    // The new picture slides in over the previous one while fading in.
    function setBannerImage(imageSource) {
        var incoming = alternate ? bannerImage : bannerImage2
        var outgoing = alternate ? bannerImage2 : bannerImage
        incoming.source = imageSource
        bannerIn.target = incoming
        bannerIn.start()
        incoming.z = 1
        outgoing.z = 0
        alternate = !alternate
    }

    function showStatic() {
        setBannerImage(staticBannerImageSource)
        logoImage.newSource = staticLogoImageSource
        bannerTitle.text = staticBannerTextSource
    }

    function showItem(index) {
        if (!allowWebBanner || index < 0 || index >= totalItemCount)
            return
        setBannerImage("image://newsfeedip/" + newsfeedModel.GetBackgroundImageSource(index))
        logoImage.newSource = "image://newsfeedip/" + newsfeedModel.GetLogoSource(index)
        bannerTitle.text = newsfeedModel.GetTitle(index)
    }

    function goToNextItem(isCircular) {
        if (isCircular && currentIndex === totalItemCount - 1)
            currentIndex = 0
        else if (currentIndex < totalItemCount - 1)
            currentIndex += 1
    }

    function goToPreviousItem() {
        if (currentIndex > 0)
            currentIndex -= 1
    }

    function startRotation() {
        if (allowWebBanner && newsfeedModel.visible && totalItemCount > 0)
            bannerTimer.start()
    }

    onCurrentIndexChanged: showItem(currentIndex)

    onAllowWebBannerChanged: {
        if (allowWebBanner) {
            showItem(currentIndex)
            startRotation()
        } else {
            bannerTimer.stop()
            showStatic()
        }
    }

    onVisibleChanged: {
        if (newsfeedModel.visible !== visible)
            newsfeedModel.visible = visible
        if (newsfeedModel.visible)
            startRotation()
        else
            bannerTimer.stop()
    }

    rounded: false
    hasShadow: true

    Connections {
        target: newsfeedModel
        // The first item shows at once, also when the index stays 0.
        function onNewsfeedListChanged() {
            totalItemCount = newsfeedModel.ListCount()
            if (totalItemCount === 0) {
                currentIndex = -1
                bannerTimer.stop()
                showStatic()
            } else if (currentIndex === 0) {
                showItem(0)
                startRotation()
            } else {
                currentIndex = 0
                startRotation()
            }
        }
        function onShow() {
            openAnimation.start()
            startRotation()
        }
        function onHide() { bannerTimer.stop() }
        function onVisibleChanged() { startRotation() }
    }

    Timer {
        id: bannerTimer
        objectName: "bannerTimer"
        running: false
        repeat: true
        // Seconds, at least one: a zero interval would fire without pause.
        interval: Math.max(1, newsfeedModel.GetNavigationTime()) * 1000
        onTriggered: goToNextItem(true)
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        // The size the banner's pictures are decoded at, whatever their own,
        // once the banner has its size: a picture loaded while the launcher
        // is laid out would be decoded whole first.
        readonly property size pictureSize: width > 0 && height > 0 ? Qt.size(width, height) : Qt.size(1, 1)

        Image {
            id: bannerImage
            objectName: "bannerImage"
            width: parent.width
            height: parent.height
            sourceSize: parent.pictureSize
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
            sourceSize: parent.pictureSize
            source: ""
            fillMode: Image.PreserveAspectCrop
            transformOrigin: Item.Center
            opacity: 0
            z: 1
            Behavior on opacity { LongNumberAnimation {} }
        }

        ParallelAnimation {
            id: bannerIn
            property var target: null
            LongNumberAnimation {
                target: bannerIn.target
                property: "opacity"
                from: 0
                to: 1
                defaultDuration: 500
            }
            LongNumberAnimation {
                target: bannerIn.target
                property: "x"
                from: banner.width
                to: 0
                defaultDuration: 1000
                easing.type: Easing.OutCubic
            }
        }

        Image {
            id: logoImage
            objectName: "logoImage"
            anchors.centerIn: parent
            width: 400
            height: 300
            sourceSize: Qt.size(width, height)
            source: staticLogoImageSource
            fillMode: Image.PreserveAspectFit
            z: 3
            property string newSource: ""
            onNewSourceChanged: logoFadeOut.start()

            LongNumberAnimation {
                id: logoFadeOut
                target: logoImage
                property: "opacity"
                to: 0
                onStopped: {
                    logoImage.source = logoImage.newSource
                    logoFadeIn.start()
                }
            }
            LongNumberAnimation {
                id: logoFadeIn
                target: logoImage
                property: "opacity"
                to: 1
            }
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
            id: bannerClick
            onClicked: banner.openLink()
            Accessible.name: "Newsfeed"
            Accessible.role: Accessible.Button
            Accessible.description: banner.allowWebBanner ? "Online" : "Offline"
            Accessible.onPressAction: if (KXAccess.reachable(bannerClick)) banner.openLink()
        }
    }
}
