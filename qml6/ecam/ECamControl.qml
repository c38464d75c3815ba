import QtQuick
import ECamInfo 1.0

// Audience camera: gender and age of the people it detects.
Item {
    id: root
    width: 960
    height: 540

    property var genderList: []
    property var ageList: []
    property string portEcam: ""
    property bool ready: false

    API_ECAM {
        id: ecam
        port: root.portEcam
        onGenderChanged: {
            root.genderList = gender
            console.log("ECamControl gender: " + gender)
        }
        onAgeChanged: {
            root.ageList = age
            console.log("ECamControl age: " + age)
        }
        onReadyChanged: {
            root.ready = ready
            console.log("ECamControl ready: " + ready)
        }
    }
}
