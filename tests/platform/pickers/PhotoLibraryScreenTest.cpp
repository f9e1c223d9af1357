// The photo picker's screen: the library folder's photos as rows with their
// thumbnails, made off the main thread, a placeholder for what does not
// decode, a tap that picks and Cancel, at phone size and as the tablet's
// popover. The picker is presented here as the card editor presents it; the
// editor's own road to it is the browser's end-to-end test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/display/DisplayScreen.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/StringUtils.h"
#include "platform/pickers/ImagePickerController.h"
#include "platform/pickers/PhotoLibraryViewController.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using namespace memorant_test;
using nlohmann::json;

namespace {

// Keeps each pick's info in order and counts the cancels; the fixture gives it to every picker as
// the delegate.
class Picks : public ImagePickerControllerDelegate {
public:
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                            const ImagePickerMediaInfo& info) override {
        picked.push_back(info);
    }
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
    std::vector<ImagePickerMediaInfo> picked;
    int cancels = 0;
};

void writeBytes(const std::string& path, const std::string& bytes) {
    // Writes the bytes unchanged; the temporary stream closes at the end of the statement, so the
    // file is complete when the call returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

class PhotoLibraryScreenTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // A red photo twice as wide as high, a file that is no image, a PNG
        // header that claims 20,000 by 20,000 pixels, a folder and a hidden file.
        auto red = Image::render({200, 100}, 1, [](GraphicsContext& context) {
            context.setFillColor(Color::redColor());
            context.fillRect(Rect(0, 0, 200, 100));
        });
        // a.png must be a whole PNG, because the pick below expects its full 200 x 100 image.
        ASSERT_TRUE(red->writePNG(photos.file("a.png")));
        writeBytes(photos.file("b.jpg"), "not an image at all");
        const auto png = red->pngData();
        ASSERT_TRUE(png);
        // Only the first 33 bytes of a real PNG are kept, and the same four bytes go at two
        // offsets, so the file has a header but no image data.
        std::string huge(png->begin(), png->begin() + 33);
        for (int at : {16, 20}) huge.replace(at, 4, std::string("\x00\x00\x4E\x20", 4));
        writeBytes(photos.file("c.png"), huge);
        std::filesystem::create_directories(photos.file("Album"));
        // An empty dot file, which the list must leave out.
        writeBytes(photos.file(".hidden.png"), "");
        // Points the picker at this temporary folder instead of the user's library; TearDown sets
        // it back to nullopt.
        ImagePickerController::setPhotoLibraryFolder(photos.str());
    }
    void TearDown() override {
        for (auto& w : Application::shared().windows()) w->setHidden(true);
        ImagePickerController::setPhotoLibraryFolder(std::nullopt);
        UITest::TearDown();
    }

    // Presents a picker as the card editor does (a popover from a bar item on
    // a tablet) and waits until its thumbnails are made.
    std::shared_ptr<ImagePickerController> present() {
        // Each call hides the previous window and builds a new navigation stack, so the two idioms
        // in one test share no presentation.
        if (window) window->setHidden(true);
        window = std::make_shared<Window>();
        screen = std::make_shared<ViewController>();
        item = BarButtonItem::withImage(Image::systemImageNamed("photo"), BarButtonItemStyle::Plain);
        screen->navigationItem().setRightBarButtonItem(item);
        window->setRootViewController(std::make_shared<NavigationController>(screen));
        window->makeKeyAndVisible();
        drainMainLoop();
        auto picker = std::make_shared<ImagePickerController>();
        picker->setDelegate(picks);
        // Only the tablet idiom uses a popover from the bar item; on the phone the picker keeps
        // its default style.
        if (Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad) {
            picker->setModalPresentationStyle(ModalPresentationStyle::Popover);
            picker->popoverPresentationController()->setBarButtonItem(item);
        }
        screen->presentViewController(picker, true);
        settle();
        return picker;
    }
    void settle() {
        // Three rounds, each of a transition followed by a run until the main queue is empty and
        // no background work is pending, so that thumbnails made off the main thread have come
        // back before the checks.
        for (int i = 0; i < 3; ++i) {
            advance(ViewController::kTransitionDuration);
            EXPECT_TRUE(
                runMainLoopUntil([] { return drainMainLoop() == 0 && !DispatchQueue::hasPendingBackgroundWork(); }));
        }
    }
    static json row(const std::string& name) {
        // Returns the first row element with this name, or json null when there is none, which
        // tapRow turns into a failure.
        for (const auto& element : DisplayScreen::accessibleElements())
            if (element["role"] == "row" && element["name"] == name) return element;
        return nullptr;
    }
    ::testing::AssertionResult tapRow(const std::string& name) {
        const json element = row(name);
        if (element.is_null()) return ::testing::AssertionFailure() << "no row " << name;
        // Taps the row's centre, x + width / 2 and y + height / 2 in screen coordinates, through
        // whichever window lies at that point.
        const Point point{element["x"].get<double>() + element["width"].get<double>() / 2,
                          element["y"].get<double>() + element["height"].get<double>() / 2};
        auto window = DisplayScreen::windowAtPoint(point);
        if (!window || !UIDriver::tap(*window, point)) return ::testing::AssertionFailure() << "row " << name;
        settle();
        return ::testing::AssertionSuccess();
    }
    static std::shared_ptr<TableViewCell> cell(ImagePickerController& picker, std::int64_t row) {
        // Yields null when the picker's top controller is not the photo list.
        auto list = std::dynamic_pointer_cast<PhotoLibraryViewController>(picker.topViewController());
        return list ? list->tableView()->cellForRowAtIndexPath(IndexPath::forRow(row, 0)) : nullptr;
    }

    TempDir photos;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<BarButtonItem> item;
    std::shared_ptr<Picks> picks = std::make_shared<Picks>();
};

TEST_F(PhotoLibraryScreenTest, RowsShowThumbnailsOrAPlaceholderAndATapPicksThePhoto) {
    // The idiom is set on each pass and picked is cleared, so each pass checks only its own picks;
    // cancels is compared with its value from before the tap.
    for (auto idiom : {UserInterfaceIdiom::Pad, UserInterfaceIdiom::Phone}) {
        SCOPED_TRACE(idiom == UserInterfaceIdiom::Pad ? "tablet" : "phone");
        Device::current().setUserInterfaceIdiom(idiom);
        picks->picked.clear();
        auto picker = present();
        EXPECT_EQ(std::vector<std::string>{}, DisplayScreen::layoutFaults());
        // The files by name; no folder, no hidden file.
        std::vector<std::string> rows;
        for (const auto& element : DisplayScreen::accessibleElements())
            if (element["role"] == "row") rows.push_back(element["name"]);
        // Rows follow name order, with the Album folder and .hidden.png left out.
        EXPECT_EQ((std::vector<std::string>{"a.png", "b.jpg", "c.png"}), rows);

        // The photo's middle fills its square; the others keep the symbol, dimmed.
        auto photo = cell(*picker, 0)->imageView();
        ASSERT_TRUE(photo->image());
        EXPECT_FALSE(photo->image()->systemSymbolName());
        EXPECT_EQ(Size(PhotoLibraryViewController::kThumbnailSide, PhotoLibraryViewController::kThumbnailSide),
                  photo->image()->size());
        // The point (2, 28) lies near the square's left edge, yet it is still red, because the
        // wide photo is scaled to fill the square.
        EXPECT_TRUE(colorNear(photo->image()->colorAtPoint({2, 28}), Color::redColor()));
        EXPECT_EQ(1.0, photo->alpha());
        for (std::int64_t broken : {1, 2}) {
            auto placeholder = cell(*picker, broken)->imageView();
            // b.jpg is no image and c.png declares too large a size, so both show the system
            // "photo" symbol at an alpha below 1.
            EXPECT_EQ(std::optional<std::string>("photo"), placeholder->image()->systemSymbolName()) << broken;
            EXPECT_LT(placeholder->alpha(), 1) << broken;
        }

        // A tap picks: the photo whole, and no image for what does not decode.
        ASSERT_TRUE(tapRow("a.png"));
        // c.png can still be picked, and its info carries no original image.
        ASSERT_TRUE(tapRow("c.png"));
        ASSERT_EQ(2u, picks->picked.size());
        ASSERT_TRUE(picks->picked[0].originalImage);
        EXPECT_EQ(Size(200, 100), picks->picked[0].originalImage->size());
        EXPECT_EQ(kUTTypeImage, picks->picked[0].mediaType);
        EXPECT_EQ(nullptr, picks->picked[1].originalImage);

        const int cancels = picks->cancels;
        ASSERT_TRUE(std::dynamic_pointer_cast<PhotoLibraryViewController>(picker->topViewController()));
        auto cancel = picker->topViewController()->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(cancel);
        // Cancel is the list's right bar item and reports to the delegate at once; the test then
        // dismisses the picker itself.
        ASSERT_TRUE(UIDriver::tap(*cancel));
        EXPECT_EQ(cancels + 1, picks->cancels);
        picker->dismissViewController(false);
        settle();
    }
}

TEST_F(PhotoLibraryScreenTest, ThePicturesFolderIsTheLibraryWhenItExists) {
    TempDir home;
    const char* savedPictures = std::getenv("XDG_PICTURES_DIR");
    const std::string saved = savedPictures ? savedPictures : "";
    // Clears the folder set in SetUp so the lookup goes to the environment.
    ImagePickerController::resetPhotoLibraryFolder();
    struct Case {
        const char* setting;  // XDG_PICTURES_DIR
        bool makeIt;
        std::optional<std::string> library;
    };
    // $HOME expands against the HOME set below, and a folder counts only if it exists;
    // isSourceTypeAvailable must follow the same answer.
    const std::vector<Case> cases = {
        {"$HOME/Bilder", true, home.str() + "/Bilder"},
        {"$HOME/Bilder", false, std::nullopt},
        {"/nowhere/at/all", false, std::nullopt},
    };
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> oldConfig = savedConfig ? std::optional<std::string>(savedConfig) : std::nullopt;
    // Unset so the user-dirs file is looked for under HOME/.config.
    unsetenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string oldHome = savedHome ? savedHome : "";
    setenv("HOME", home.str().c_str(), 1);
    for (const auto& c : cases) {
        std::filesystem::remove_all(home.file("Bilder"));
        if (c.makeIt) std::filesystem::create_directories(home.file("Bilder"));
        setenv("XDG_PICTURES_DIR", c.setting, 1);
        EXPECT_EQ(c.library, ImagePickerController::photoLibraryFolder()) << c.setting << " " << c.makeIt;
        EXPECT_EQ(c.library.has_value(),
                  ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary));
    }
    // Without the variable: the user-dirs file, else ~/Pictures.
    unsetenv("XDG_PICTURES_DIR");
    // With no variable and no user-dirs file, ~/Pictures does not exist yet, so there is no
    // library.
    EXPECT_EQ(std::nullopt, ImagePickerController::photoLibraryFolder());
    std::filesystem::create_directories(home.file("Pictures"));
    EXPECT_EQ(std::optional<std::string>(home.str() + "/Pictures"), ImagePickerController::photoLibraryFolder());
    std::filesystem::create_directories(home.file(".config"));
    std::filesystem::create_directories(home.file("Fotos"));
    // Its XDG_PICTURES_DIR line, with $HOME expanded, names the existing Fotos folder, which then
    // replaces ~/Pictures.
    writeBytes(home.file(".config/user-dirs.dirs"), "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
    EXPECT_EQ(std::optional<std::string>(home.str() + "/Fotos"), ImagePickerController::photoLibraryFolder());

    setenv("HOME", oldHome.c_str(), 1);
    if (oldConfig) setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
    // XDG_PICTURES_DIR goes back to its old value, or to an empty string if it was not set before.
    setenv("XDG_PICTURES_DIR", saved.c_str(), 1);
}
