import QtQuick
import QtTest

// The on-screen keyboard of the settings pages, driven by arrow keys and
// Enter the way a remote control drives it, and by taps.
TestCase {
    id: testCase
    name: "VirtualKeyboard"
    width: 800
    height: 480
    when: windowShown

    readonly property var component: Qt.createComponent("qrc:/qml6/VirtualKeyboardDialog.qml")
    property var keyboard: null

    SignalSpy { id: acceptedSpy; signalName: "accepted" }
    SignalSpy { id: rejectedSpy; signalName: "rejected" }

    function openWith(mode, qwerty, text) {
        compare(component.status, Component.Ready, component.errorString())
        keyboard = createTemporaryObject(component, testCase, {
            keyboardMode: mode, useQwertyLayout: qwerty, inputText: text
        })
        verify(keyboard)
        acceptedSpy.target = keyboard
        rejectedSpy.target = keyboard
        acceptedSpy.clear()
        rejectedSpy.clear()
        keyboard.open()
        tryCompare(keyboard, "opened", true)
    }

    function press(keys) {
        for (let i = 0; i < keys.length; ++i)
            keyClick(keys[i])
    }

    // From a start index, a key moves the selection to the expected index.
    function test_arrowTable_data() {
        return [
            { tag: "up from a control", mode: 0, special: false, from: 1001, key: Qt.Key_Up, to: 30 },
            { tag: "up from row 2", mode: 0, special: false, from: 14, key: Qt.Key_Up, to: 4 },
            { tag: "up from row 1 stays", mode: 0, special: false, from: 4, key: Qt.Key_Up, to: 4 },
            { tag: "down to the key below", mode: 0, special: false, from: 4, key: Qt.Key_Down, to: 14 },
            { tag: "down from last row to shift", mode: 0, special: false, from: 35, key: Qt.Key_Down, to: 999 },
            { tag: "down from last row to symbols", mode: 0, special: true, from: 35, key: Qt.Key_Down, to: 998 },
            { tag: "left validate to cancel", mode: 0, special: false, from: 1001, key: Qt.Key_Left, to: 1000 },
            { tag: "left cancel to shift", mode: 0, special: false, from: 1000, key: Qt.Key_Left, to: 999 },
            { tag: "left cancel to symbols", mode: 0, special: true, from: 1000, key: Qt.Key_Left, to: 998 },
            { tag: "left shift to symbols", mode: 0, special: false, from: 999, key: Qt.Key_Left, to: 998 },
            { tag: "left symbols to last key", mode: 0, special: false, from: 998, key: Qt.Key_Left, to: 39 },
            { tag: "left first column stays", mode: 0, special: false, from: 20, key: Qt.Key_Left, to: 20 },
            { tag: "right symbols to shift", mode: 0, special: false, from: 998, key: Qt.Key_Right, to: 999 },
            { tag: "right symbols skips hidden shift", mode: 0, special: true, from: 998, key: Qt.Key_Right, to: 1000 },
            { tag: "right cancel to validate", mode: 0, special: false, from: 1000, key: Qt.Key_Right, to: 1001 },
            { tag: "right last column stays", mode: 0, special: false, from: 19, key: Qt.Key_Right, to: 19 },
            { tag: "right validate stays", mode: 0, special: false, from: 1001, key: Qt.Key_Right, to: 1001 },
            { tag: "numeric left cancel to erase", mode: 1, special: false, from: 1000, key: Qt.Key_Left, to: 11 },
            { tag: "numeric down from 0 to cancel", mode: 1, special: false, from: 10, key: Qt.Key_Down, to: 1000 },
            { tag: "numeric down 5 to 8", mode: 1, special: false, from: 4, key: Qt.Key_Down, to: 7 },
            { tag: "numeric up from control", mode: 1, special: false, from: 1001, key: Qt.Key_Up, to: 9 },
            { tag: "numeric right last key stays", mode: 1, special: false, from: 11, key: Qt.Key_Right, to: 11 }
        ]
    }

    function test_arrowTable(data) {
        openWith(data.mode, false, "")
        keyboard.specialCharsMode = data.special
        keyboard.currentKeyIndex = data.from
        keyClick(data.key)
        compare(keyboard.currentKeyIndex, data.to)
    }

    function test_layouts_data() {
        return [
            { tag: "azerty row 2", qwerty: false, shift: false, keys: [Qt.Key_Down], text: "a" },
            { tag: "qwerty row 2", qwerty: true, shift: false, keys: [Qt.Key_Down], text: "q" },
            { tag: "azerty row 4", qwerty: false, shift: false, keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Down], text: "w" },
            { tag: "qwerty row 4", qwerty: true, shift: false, keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Down], text: "z" },
            { tag: "shift capitals", qwerty: false, shift: true, keys: [Qt.Key_Down, Qt.Key_Right], text: "Z" },
            { tag: "shift leaves digits", qwerty: false, shift: true, keys: [Qt.Key_Right], text: "2" },
            { tag: "shift leaves @", qwerty: true, shift: true,
              keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Right, Qt.Key_Right, Qt.Key_Right,
                     Qt.Key_Right, Qt.Key_Right, Qt.Key_Right, Qt.Key_Right], text: "@" }
        ]
    }

    function test_layouts(data) {
        openWith(0, data.qwerty, "")
        keyboard.shiftEnabled = data.shift
        press(data.keys)
        keyClick(Qt.Key_Return)
        compare(keyboard.inputText, data.text)
    }

    // Symbols on, a quote and a backslash typed, symbols off again, validated.
    function test_symbolsAndValidate() {
        openWith(0, false, "x")
        keyboard.currentKeyIndex = 998
        keyClick(Qt.Key_Return)
        verify(keyboard.specialCharsMode)
        compare(keyboard.keyCaption(1), "\"")
        compare(keyboard.keyCaption(23), "\\")
        compare(keyboard.keyCaption(32), "€")
        keyboard.currentKeyIndex = 1
        keyClick(Qt.Key_Enter)
        keyboard.currentKeyIndex = 23
        keyClick(Qt.Key_Enter)
        keyboard.currentKeyIndex = 998
        keyClick(Qt.Key_Return)
        verify(!keyboard.specialCharsMode)
        keyboard.currentKeyIndex = 1001
        keyClick(Qt.Key_Return)
        compare(acceptedSpy.count, 1)
        compare(acceptedSpy.signalArguments[0][0], "x\"\\")
        verify(!keyboard.opened)
    }

    function test_eraseBeyondEmpty() {
        openWith(0, false, "abc")
        keyboard.currentKeyIndex = 39
        press([Qt.Key_Return, Qt.Key_Return, Qt.Key_Return, Qt.Key_Return])
        compare(keyboard.inputText, "")
    }

    function test_numericTyping() {
        openWith(1, false, "")
        // 1 . 0 then erase: "1."
        press([Qt.Key_Return, Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Return, Qt.Key_Right, Qt.Key_Return,
               Qt.Key_Right, Qt.Key_Return])
        compare(keyboard.inputText, "1.")
    }

    function test_escapeCancels() {
        openWith(0, false, "keep")
        keyClick(Qt.Key_Escape)
        compare(rejectedSpy.count, 1)
        compare(acceptedSpy.count, 0)
        verify(!keyboard.opened)
    }

    // Opening again puts the toggles and the selection back, not the text.
    function test_openResetsMaskAndToggles() {
        openWith(2, false, "secret")
        const field = findChild(keyboard.contentItem, "keyboardField")
        compare(field.echoMode, TextInput.Password)
        keyboard.passwordVisible = true
        keyboard.shiftEnabled = true
        keyboard.specialCharsMode = true
        keyboard.currentKeyIndex = 12
        compare(field.echoMode, TextInput.Normal)
        keyboard.close()
        tryCompare(keyboard, "opened", false)
        keyboard.open()
        tryCompare(keyboard, "opened", true)
        verify(!keyboard.passwordVisible)
        verify(!keyboard.shiftEnabled)
        verify(!keyboard.specialCharsMode)
        compare(keyboard.currentKeyIndex, 0)
        compare(keyboard.inputText, "secret")
        compare(field.echoMode, TextInput.Password)
    }

    function test_tapKeys() {
        openWith(0, false, "")
        const key = findChild(keyboard.contentItem, "key11")
        verify(key)
        waitForRendering(key)
        mouseClick(key)
        compare(keyboard.inputText, "z")
        compare(keyboard.currentKeyIndex, 11)
        mouseClick(findChild(keyboard.contentItem, "keyValidate"))
        compare(acceptedSpy.count, 1)
        compare(acceptedSpy.signalArguments[0][0], "z")
    }

    // A page that gets its size as it is built (a loader sizes it after its
    // children are complete) opens its keyboard at the page's size, also
    // within the half second the keyboard waits out a change of size.
    Component {
        id: pageComponent
        Item {}
    }
    function test_openedAtItsPageSize() {
        const page = createTemporaryObject(pageComponent, testCase, { width: 0, height: 0 })
        verify(page)
        const dialog = createTemporaryObject(component, page)
        verify(dialog)
        page.width = 800
        page.height = 480
        dialog.open()
        tryCompare(dialog, "opened", true)
        // 800 x 480: the landscape base size at scale 1.5, within the page.
        compare(dialog.width, 760)
        compare(dialog.height, 432)
        dialog.close()
    }
}
