#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controllers/ViewController.h"

class WebView;

// Shows one help page shipped among the app's resources, filling the screen.
class FIHelpContentViewController : public ViewController {
public:
    // The scene that makes this screen, in the storyboards of the screens
    // that show help ("Main" for the user guide, "Main_nextgen" for the
    // remote control's help).
    static constexpr const char* kSceneIdentifier = "HelpContentViewController";
    static constexpr const char* kStoryboardName = "Main_nextgen";

    // A file name with its extension, looked up in the main bundle.
    const std::optional<std::string>& helpContentFilename() const { return helpContentFilename_; }
    void setHelpContentFilename(std::optional<std::string> name) { helpContentFilename_ = std::move(name); }

    const std::shared_ptr<WebView>& webView() const { return webView_; }

    void loadView() override;
    void viewDidLoad() override;

private:
    std::optional<std::string> helpContentFilename_;
    std::shared_ptr<WebView> webView_;
};
