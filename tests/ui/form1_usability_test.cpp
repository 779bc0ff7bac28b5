// What the main window does to help its user: the box of a
// Make that made no flat, the commands that can be used in each state, the
// whole paths as tooltips, and the image window's place beside the main
// window.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <cmath>

#include "fits/fits_file_read.h"
#include "form1_fixture.h"
#include "ui/form2.h"
#include "ui/image_window_place.h"
#include "ui/make_failed_box.h"

namespace skyflat::testing {
namespace {

// Builds count failures that share one reason and differ only in path: frame numbers start at
// 1000, so count 3 gives frame_1000.fit, frame_1001.fit and frame_1002.fit.
std::vector<Failure> missing_frames(int count) {
  std::vector<Failure> failures;
  for (int k = 0; k < count; ++k)
    failures.push_back({"/home/observer/2026-12-12/sky/frame_" + std::to_string(1000 + k) + ".fit",
                        "cannot open: No such file or directory"});
  return failures;
}

// Splits a box's text at each newline; a text without one gives a single line.
QStringList lines(const QString& text) { return text.split('\n'); }

// --- the failed Make box

TEST(MakeFailedBox, ShowsTheFirstReasonsAndEndsWithNoFlatWasMade) {
  // At most 8 reasons stand in the box's own text. Beyond 8, one summary line follows and the
  // whole list moves to the details, so 9 and 250 failures both show 8 reasons.
  struct Case {
    int failures;
    int reasons_in_text;
    bool details;
  } cases[] = {{1, 1, false}, {8, 8, false}, {9, 8, true}, {250, 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    const auto failures = missing_frames(c.failures);
    const auto box = make_failed_box(failures, nullptr);
    const QStringList text = lines(box->text());
    // Reasons, then the summary line if any, then the closing line: 250 failures give 8 + 1 + 1 =
    // 10 lines, and 1 failure gives 1 + 0 + 1 = 2.
    ASSERT_EQ(text.size(), c.reasons_in_text + (c.details ? 1 : 0) + 1);
    for (int k = 0; k < c.reasons_in_text; ++k)
      EXPECT_EQ(text[k].toStdString(), failures[static_cast<std::size_t>(k)].text());
    if (c.details) {
      // The summary counts only the reasons left out: 9 failures give "... and 1 more", 250 give
      // "... and 242 more".
      EXPECT_EQ(text[c.reasons_in_text].toStdString(),
                "... and " + std::to_string(c.failures - 8) + " more (Show Details... lists them all).");
      EXPECT_EQ(box->detailedText().toStdString(), failures_text(failures));
    } else {
      EXPECT_TRUE(box->detailedText().isEmpty());
    }
    EXPECT_EQ(text.back(), "No flat was made.");
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->windowTitle(), "32zir udoz Evevev");
  }
}

// The box and its OK button inside the screen's free area.
void expect_on_screen(QMessageBox& box) {
  // availableGeometry is the screen less the areas the desktop reserves, such as panels, so a box
  // partly under a panel fails here.
  const QRect screen = box.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(box.frameGeometry())) << box.frameGeometry().height();
  QAbstractButton* ok = box.button(QMessageBox::Ok);
  ASSERT_NE(ok, nullptr);
  // mapToGlobal(0, 0) gives the button's top left corner in screen coordinates, which with its
  // size is the rectangle the screen must hold.
  EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
}

TEST(MakeFailedBox, With250FailuresStaysOnTheScreenAlsoWithItsDetailsShown) {
  const auto box = make_failed_box(missing_frames(250), nullptr);
  box->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  expect_on_screen(*box);
  // Not much taller than a box of one reason.
  const auto one = make_failed_box(missing_frames(1), nullptr);
  one->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(one.get()));
  // With only 8 reasons inline, 250 failures may add at most 20 text lines of height over a box of
  // one reason.
  EXPECT_LT(box->height(), one->height() + 20 * box->fontMetrics().height());

  QPushButton* details = nullptr;
  // The details button is found by its caption's start; if several match, the last one found is
  // used.
  for (auto* b : box->findChildren<QPushButton*>())
    if (b->text().startsWith("Show Details")) details = b;
  ASSERT_NE(details, nullptr);
  details->click();
  // Lets the box lay itself out again with the details panel open before its place is checked a
  // second time.
  QApplication::processEvents();
  expect_on_screen(*box);
}

TEST_F(Form1Test, AFailedMakeSaysNoFlatWasMadeAndKeepsThePreviousFlat) {
  open_directory(frame_tree().frames);
  click("Command3");
  menu("menu_sky_flat_make_median")->trigger();
  ASSERT_TRUE(services_.messages.empty()) << services_.messages.front();
  // (63, 47) is the last pixel of the 64 x 48 flat; these two values show later whether the failed
  // run touched it.
  const double corner = state_->sky_flat.at(0, 0), far = state_->sky_flat.at(63, 47);

  // A frame of another size: the run fails.
  const std::string small = (frame_tree().small / "frame_000.fit").string();
  // Adds a 40 x 30 frame to the list, so the average run over frames of two sizes must fail.
  set_text1(small);
  click("Command1");
  menu("menu_sky_flat_make_average")->trigger();
  // Exactly one message: the reason for the failure followed by the closing line.
  ASSERT_EQ(services_.messages.size(), 1u);
  const QStringList text = lines(QString::fromStdString(services_.messages[0]));
  ASSERT_EQ(text.size(), 2);
  EXPECT_TRUE(text[0].startsWith(QString::fromStdString(small + ": frame is 40 x 30 pixels")))
      << text[0].toStdString();
  EXPECT_EQ(text[1], "No flat was made.");

  // The flat of the first run can still be shown and saved.
  EXPECT_TRUE(state_->flat_origin.made);
  EXPECT_EQ(state_->sky_flat.at(0, 0), corner);
  EXPECT_EQ(state_->sky_flat.at(63, 47), far);
  ASSERT_TRUE(menu("menu_sky_flat_image")->isEnabled());
  menu("menu_sky_flat_image")->trigger();
  ASSERT_NE(form_->image_window(), nullptr);
  EXPECT_EQ(form_->image_window()->picture().size(), QSize(64, 48));

  // Any earlier flat.fit is removed first, so a readable file afterward can only come from this
  // save.
  const fs::path flat = frame_tree().frames / "flat.fit";
  fs::remove(flat);
  ASSERT_TRUE(menu("menu_file_save")->isEnabled());
  menu("menu_file_save")->trigger();
  // Still one message: the save itself adds none; if it did, the last one is printed.
  ASSERT_EQ(services_.messages.size(), 1u) << services_.messages.back();
  auto check = fits_file_read(flat.string());
  fs::remove(flat);
  ASSERT_TRUE(check.ok()) << check.text();
  EXPECT_EQ(check->width(), 64);
  EXPECT_EQ(check->height(), 48);
  // The pixel is compared within one part in a million of its size, not exactly, since it is
  // written to the file and read back.
  EXPECT_NEAR(check->view().at(63, 47), far, std::abs(far) * 1e-6);
}

// --- tooltips

TEST_F(Form1Test, EntriesAndTheFileNameShowTheWholePathAsTooltip) {
  const std::string rules = frame_tree().rules.string();
  open_directory(frame_tree().rules);
  // Right after the directory is opened, the entry holds the directory alone, with its trailing
  // separator.
  EXPECT_EQ(Text1()->toolTip().toStdString(), rules + "/");
  click("Command3");
  // d.Fit is mixed case, so the auto add of Command3 left it out; clicking it puts only its bare
  // name in the list.
  click_entry(File1(), "d.Fit", true);  // adds the bare name
  ASSERT_EQ(entries(), (std::vector<std::string>{rules + "/a.fit", rules + "/b.FTS", rules + "/cfit",
                                                 "d.Fit"}));
  const std::vector<std::string> whole = {rules + "/a.fit", rules + "/b.FTS", rules + "/cfit",
                                          rules + "/d.Fit"};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(List1()->item(k)->toolTip().toStdString(), whole[static_cast<std::size_t>(k)]);
  // The bare name in the list still gets the whole path as its tooltip, and so does the entry it
  // was clicked into.
  EXPECT_EQ(Text1()->toolTip().toStdString(), rules + "/d.Fit");

  // A path longer than the box shows.
  const std::string long_path = "/" + std::string(300, 'd') + "/frame_007.fit";
  set_text1(long_path);
  EXPECT_EQ(Text1()->toolTip().toStdString(), long_path);
  click("Command1");
  // The long path is appended as the fifth entry, at index 4.
  EXPECT_EQ(List1()->item(4)->toolTip().toStdString(), long_path);
}

// --- the image window's place

TEST(ImageWindowPlace, RightOfTheMainWindowWhenThereIsRoomElseBelowAndAlwaysOnScreen) {
  // With a gap of 8: for room to the right, 100 + 330 + 8 = 438. For just room, the window's right
  // edge lands on 1000 - 300 + 300 = 1000. With no room, 600 + 330 + 8 + 300 > 1000 sends it below
  // at 50 + 420 + 8 = 478. Below it is pushed up to 800 - 200 = 600 when 928 + 200 overflows, and
  // left to 1000 - 300 = 700 when 998 + 300 does.
  const QRect screen(0, 0, 1000, 800);
  const QSize image(300, 200);
  struct Case {
    const char* what;
    QRect main;
    QPoint want;
  } cases[] = {
      {"room to the right", {100, 50, 330, 420}, {100 + 330 + 8, 50}},
      {"just room to the right", {1000 - 8 - 300 - 330, 50, 330, 420}, {1000 - 300, 50}},
      {"no room to the right", {600, 50, 330, 420}, {600, 50 + 420 + 8}},
      {"below, pushed up into the screen", {600, 500, 330, 420}, {600, 800 - 200}},
      {"below, pushed left into the screen", {800, 50, 190, 420}, {1000 - 300, 478}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(image_window_place(c.main, image, screen), c.want);
  }
  // Larger than the screen: its top left corner stays visible.
  EXPECT_EQ(image_window_place({10, 10, 300, 300}, {1200, 900}, screen), QPoint(0, 0));
}

TEST_F(Form1Test, ImageWindowOpensBesideTheMainWindowAndKeepsItsPlace) {
  form_->move(20, 30);
  QApplication::processEvents();
  const QRect main = form_->frameGeometry();
  set_text1((frame_tree().frames / "frame_001.fit").string());
  menu("menu_light_flame_image")->trigger();
  Form2* first = form_->image_window();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
  // QRect::right() is left + width - 1, so right() + 1 is the first column past the main window,
  // and the gap follows it.
  EXPECT_EQ(first->frameGeometry().topLeft(), QPoint(main.right() + 1 + image_window_gap, main.top()));
  EXPECT_FALSE(first->frameGeometry().intersects(main));

  // Moved by the user, the next image window (a fresh one) opens there.
  first->move(400, 420);
  QApplication::processEvents();
  const QPoint moved = first->frameGeometry().topLeft();
  set_text1((frame_tree().frames / "frame_002.fit").string());
  menu("menu_light_flame_image")->trigger();
  Form2* second = form_->image_window();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
  EXPECT_EQ(second->frameGeometry().topLeft(), moved);
}

}  // namespace
}  // namespace skyflat::testing
