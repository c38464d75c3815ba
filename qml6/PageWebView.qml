import QtQuick
import QtWebView

// The web view of the player pages, loaded by address only when a page is
// shown: the web engine starts with the first page, never before.
WebView {
    id: view

    signal pageLoaded(string address)
    signal pageFailed(string address, string message)

    // Runs a script in the page and logs its result.
    function runScript(script) {
        view.runJavaScript(script, function (result) {
            console.log("script result: " + result)
        })
    }

    onLoadingChanged: function (request) {
        if (request.status === WebView.LoadSucceededStatus)
            view.pageLoaded(request.url.toString())
        else if (request.status === WebView.LoadFailedStatus)
            view.pageFailed(request.url.toString(), request.errorString)
    }
}
