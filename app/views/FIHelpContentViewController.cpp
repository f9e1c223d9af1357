#include "app/views/FIHelpContentViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/URL.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/web/WebView.h"

namespace {

// The remote control's set-up screen makes the help screen from this
// storyboard by its identifier.
const bool kSceneRegistered =
    (Storyboard::extendStoryboard(FIHelpContentViewController::kStoryboardName, "HelpContent",
                                  [](Storyboard& storyboard) {
                                      storyboard.addScene<FIHelpContentViewController>(
                                          FIHelpContentViewController::kSceneIdentifier);
                                  }),
     true);

}  // namespace

// The page fills the screen: the web view is the controller's view.
void FIHelpContentViewController::loadView() {
    webView_ = WebView::create(Rect(0, 0, 320, 480), WebViewConfiguration());
    webView_->setBackgroundColor(Color::systemBackgroundColor());
    webView_->setOpaque(false);
    setView(webView_);
}

void FIHelpContentViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (!helpContentFilename_ || !webView_) return;
    const std::string name = stringByDeletingPathExtension(*helpContentFilename_);
    const std::string extension = pathExtension(*helpContentFilename_);
    if (auto path = Bundle::main().pathForResource(name, extension)) {
        URL url = URL::fileURLWithPath(*path);
        webView_->loadFileURL(url, url);
    }
}
