// The main window driven through its real widgets: layout, browser, light
// frame list, the Make, Save and image commands, the progress window, and
// the end of the program.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <cmath>
#include <fstream>

#include "combine/make_sky_flat.h"
#include "fits/fits_file_read.h"
#include "form1_fixture.h"
#include "ui/form2.h"
#include "ui/form2_size.h"
#include "ui/form3.h"
#include "ui/light_frame_names.h"
#include "ui/message_box.h"
#include "ui/path_text.h"

namespace skyflat::testing {
namespace {

// --- layout

TEST_F(Form1Test, LaysOutTheDesignedWindowInTwipsOf15ToAPixel) {
  EXPECT_EQ(form_->windowTitle(), "32zir udoz Evevev : ver 1.00");
  EXPECT_EQ(form_->centralWidget()->size(), QSize(4830 / 15, 5835 / 15));

  struct Control {
    const char* name;
    QRect twips;  // left, top, width, height
    QString text;
  };
  const Control controls[] = {
      {"List1", {120, 3360, 4575, 2400}, ""},
      {"Text1", {120, 480, 4575, 270}, ""},
      {"File1", {120, 840, 2295, 2250}, ""},
      {"Command1", {3000, 0, 855, 375}, "Add"},
      {"Command2", {3840, 0, 855, 375}, "Delete"},
      {"Drive1", {2520, 840, 2175, 300}, ""},
      {"Dir1", {2520, 1200, 2175, 1770}, ""},
      {"Text2", {4080, 3120, 615, 270}, "0"},
      {"Label1", {120, 240, 1935, 255}, "Light Frame File Name"},
      {"Label2", {120, 3120, 2655, 255}, "Light Frame List"},
      {"Command3", {2040, 0, 975, 375}, "auto add"},
  };
  for (const auto& c : controls) {
    const QWidget* w = child<QWidget>(c.name);
    const QRect& t = c.twips;
    EXPECT_EQ(w->geometry(), QRect(t.x() / 15, t.y() / 15, t.width() / 15, t.height() / 15))
        << c.name;
    QString text;
    if (auto* b = qobject_cast<const QPushButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->text();
    EXPECT_EQ(text, c.text) << c.name;
  }
  // Captions fit their controls at the window's font.
  for (const char* name : {"Label1", "Label2"}) {
    const auto* label = child<QLabel>(name);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << name;
  }
  for (const char* name : {"Command1", "Command2", "Command3"}) {
    const auto* b = button(name);
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << name;
  }

  // The tab order, labels taking no focus.
  const QStringList order = {"List1", "Text1", "File1", "Command1", "Command2",
                             "Drive1", "Dir1", "Text2", "Command3"};
  QStringList seen;
  for (QWidget* w = List1(); seen.size() < order.size(); w = w->nextInFocusChain()) {
    if (order.contains(w->objectName()) && !seen.contains(w->objectName()))
      seen << w->objectName();
    if (w->nextInFocusChain() == List1()) break;
  }
  EXPECT_EQ(seen, order);
  EXPECT_EQ(child<QLabel>("Label1")->focusPolicy(), Qt::NoFocus);

  // The menu tree, in display order, by caption and name.
  QStringList menus;
  std::function<void(QWidget*, QString)> walk = [&](QWidget* bar, QString prefix) {
    for (QAction* a : bar->actions()) {
      menus << prefix + a->text() + "=" + a->objectName();
      if (a->menu()) walk(a->menu(), prefix + a->text() + " > ");
    }
  };
  walk(form_->menuBar(), "");
  EXPECT_EQ(menus, QStringList({"File=menu_file", "File > Save=menu_file_save",
                                "File > End=menu_file_end", "Light Frame=menu_light_frame",
                                "Light Frame > Add=menu_light_flame_add",
                                "Light Frame > Delete=menu_light_flame_delete",
                                "Light Frame > Image=menu_light_flame_image",
                                "Processing=menu_sky_flat", "Processing > Make=menu_sky_flat_make",
                                "Processing > Make > Median=menu_sky_flat_make_median",
                                "Processing > Make > Average=menu_sky_flat_make_average",
                                "Processing > Image=menu_sky_flat_image"}));

  // At start: the browser shows the current directory and nothing has run.
  EXPECT_EQ(Dir1()->path(), frame_tree().root.string());
  EXPECT_EQ(File1()->path(), frame_tree().root.string());
  EXPECT_EQ(Drive1()->drive(), frame_tree().root.string());
  EXPECT_EQ(text1(), "");
  EXPECT_EQ(state_->saved_directory, frame_tree().root.string());
}

TEST(ProgressWindow, HasNoTitleBarAndTheDesignedLabel) {
  Form3 form3;
  EXPECT_TRUE(form3.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form3.size(), QSize(4665 / 15, 795 / 15));
  const auto* label = form3.findChild<QLabel*>("Label1");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->geometry(), QRect(8, 8, 4455 / 15, 495 / 15));
  const std::string long_path = "/" + std::string(200, 'd') + "/frame_007.fit";
  form3.set_text(long_path);
  EXPECT_EQ(form3.text().toStdString(), long_path);
  EXPECT_TRUE(label->text().endsWith("frame_007.fit"));  // the middle is elided
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
}

TEST(MessageBoxes, OkOrOkAndCancelWithoutIconUnderTheProgramsTitle) {
  for (bool with_cancel : {false, true}) {
    auto box = make_message_box("<b>a.fit</b>: BITPIX error", with_cancel, nullptr);
    EXPECT_EQ(box->windowTitle(), "32zir udoz Evevev");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "<b>a.fit</b>: BITPIX error");
    EXPECT_EQ(box->standardButtons(),
              with_cancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
  }
}

// --- the file browser

TEST_F(Form1Test, FileNameFollowsTheBrowserAtTheRootAndInASubdirectory) {
  const std::string root = frame_tree().root.string();
  const std::string frames = frame_tree().frames.string();

  open_directory(frame_tree().frames);
  EXPECT_EQ(Dir1()->path(), frames);
  EXPECT_EQ(File1()->path(), frames);
  EXPECT_EQ(text1(), frames + "/");
  EXPECT_EQ(current_dir(), frames);
  EXPECT_EQ(File1()->count(), 5);

  click_entry(File1(), "frame_002.fit");
  EXPECT_EQ(text1(), frames + "/frame_002.fit");

  // Up the chain by the keyboard: Enter opens the selected entry.
  Dir1()->setCurrentItem(Dir1()->item_for(root));
  QTest::keyClick(Dir1(), Qt::Key_Return);
  EXPECT_EQ(text1(), root + "/");
  EXPECT_EQ(current_dir(), root);

  // The drive list: "/" is the root, and never gives two separators.
  Drive1()->setFocus();
  QTest::keyClick(Drive1(), Qt::Key_Up);
  EXPECT_EQ(Drive1()->drive(), "/");
  EXPECT_EQ(Dir1()->path(), "/");
  EXPECT_EQ(File1()->path(), "/");
  EXPECT_EQ(text1(), "/");
  EXPECT_EQ(current_dir(), "/");

  QTest::keyClick(Drive1(), Qt::Key_Down);
  EXPECT_EQ(text1(), root + "/");
  EXPECT_EQ(current_dir(), root);

  // A volume that cannot be read: the browser stays where it was.
  QTest::keyClick(Drive1(), Qt::Key_Down);
  EXPECT_EQ(Drive1()->drive(), root);
  EXPECT_EQ(Dir1()->path(), root);
  EXPECT_EQ(File1()->path(), root);
  EXPECT_EQ(text1(), root + "/");
  EXPECT_EQ(current_dir(), root);
  EXPECT_TRUE(services_.messages.empty());

  // A directory that vanished after it was listed cannot be opened either.
  const fs::path gone = frame_tree().root / "gone";
  fs::create_directories(gone);
  Dir1()->set_path(root);  // lists "gone"
  fs::remove(gone);
  set_text1(root + "/typed.fit");
  open_directory(gone);
  EXPECT_EQ(Dir1()->path(), root);
  EXPECT_EQ(text1(), root + "/typed.fit");
}

// --- the light frame list

TEST_F(Form1Test, ListRulesForEachLightFrameFileName) {
  const std::string rules = frame_tree().rules.string();
  open_directory(frame_tree().rules);  // File1's directory, for the short text
  struct Case {
    std::string text;
    bool add;       // Add adds it
    int auto_adds;  // entries auto add makes
  };
  const Case cases[] = {
      {rules + "/a.fit", true, 3},
      {rules + "/a.FTS", true, 3},
      {rules + "/a.fits", false, 0},  // auto add takes it as a directory
      {rules + "/notes.f90", true, 3},
      {rules + "/", false, 3},
      {rules, false, 3},
      {"fit", false, 3},  // too short: File1's directory
  };
  const std::vector<std::string> auto_entries = {rules + "/a.fit", rules + "/b.FTS", rules + "/cfit"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const int before = List1()->count();
    set_text1(c.text);
    click("Command1");
    ASSERT_EQ(List1()->count(), before + (c.add ? 1 : 0));
    if (c.add) {
      EXPECT_EQ(entries().back(), c.text);
    }

    const int before_auto = List1()->count();
    set_text1(c.text);
    click("Command3");
    ASSERT_EQ(List1()->count(), before_auto + c.auto_adds);
    if (c.auto_adds) {
      const auto all = entries();
      EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()), auto_entries);
    }
    EXPECT_EQ(Text2()->text().toInt(), List1()->count());

    // Delete removes the selected entry whatever the file name holds.
    List1()->setCurrentRow(0);  // selects, and copies the entry into Text1
    set_text1(c.text);
    const int before_delete = List1()->count();
    click("Command2");
    EXPECT_EQ(List1()->count(), before_delete - 1);
    EXPECT_EQ(text1(), "");
    EXPECT_EQ(Text2()->text().toInt(), List1()->count());
  }
  EXPECT_TRUE(services_.messages.empty());
}

TEST_F(Form1Test, CapacityIs250AndTheFullMessageSays25) {
  set_text1("/data/a.fit");
  for (int i = 0; i < 249; ++i) menu("menu_light_flame_add")->trigger();
  EXPECT_EQ(Text2()->text(), "249");

  click("Command1");
  EXPECT_EQ(List1()->count(), 250);
  EXPECT_EQ(Text2()->text(), "250");
  EXPECT_TRUE(services_.messages.empty());

  click("Command1");
  EXPECT_EQ(services_.messages, std::vector<std::string>{"Light Flame List FULL (max=25)"});
  EXPECT_EQ(List1()->count(), 250);
  EXPECT_EQ(Text2()->text(), "250");

  // Auto add fills only up to the capacity, silently.
  List1()->setCurrentRow(0);
  click("Command2");
  ASSERT_EQ(List1()->count(), 249);
  set_text1(frame_tree().rules.string() + "/");
  click("Command3");
  EXPECT_EQ(List1()->count(), 250);
  EXPECT_EQ(entries().back(), frame_tree().rules.string() + "/a.fit");
  EXPECT_EQ(Text2()->text(), "250");
  EXPECT_EQ(services_.messages.size(), 1u);
}

TEST_F(Form1Test, DeleteAndDoubleClickRemoveTheSelectedEntry) {
  const std::string rules = frame_tree().rules.string();
  open_directory(frame_tree().rules);
  click("Command3");  // a.fit, b.FTS, cfit
  ASSERT_EQ(List1()->count(), 3);

  // No selection: Delete cannot be used, even with a valid name.
  set_text1(rules + "/a.fit");
  EXPECT_FALSE(button("Command2")->isEnabled());
  click("Command2");
  EXPECT_EQ(List1()->count(), 3);

  // Selecting copies the entry; Delete removes it and selects nothing.
  click_entry(List1(), QString::fromStdString(rules + "/b.FTS"));
  EXPECT_EQ(text1(), rules + "/b.FTS");
  menu("menu_light_flame_delete")->trigger();
  EXPECT_EQ(entries(), (std::vector<std::string>{rules + "/a.fit", rules + "/cfit"}));
  EXPECT_EQ(text1(), "");
  EXPECT_EQ(Text2()->text(), "2");
  EXPECT_TRUE(List1()->selectedItems().isEmpty());

  // An entry whose name fails the light frame name test (auto add takes
  // it) goes too: by a double click, and by Delete.
  ASSERT_FALSE(light_frame_name_test(rules + "/cfit"));
  click_entry(List1(), QString::fromStdString(rules + "/cfit"), true);
  EXPECT_EQ(entries(), std::vector<std::string>{rules + "/a.fit"});
  EXPECT_EQ(text1(), "");
  EXPECT_EQ(Text2()->text(), "1");

  // A double click on a file adds its bare name; Add still applies the test.
  click_entry(File1(), "a.fit", true);
  click_entry(File1(), "e.fits", true);
  EXPECT_EQ(entries(), (std::vector<std::string>{rules + "/a.fit", "a.fit"}));
  EXPECT_EQ(text1(), "e.fits");
  EXPECT_EQ(current_dir(), rules);
  set_text1(rules + "/");
  click("Command3");
  ASSERT_EQ(List1()->count(), 5);
  click_entry(List1(), QString::fromStdString(rules + "/cfit"));
  click("Command2");
  EXPECT_EQ(entries(), (std::vector<std::string>{rules + "/a.fit", "a.fit", rules + "/a.fit",
                                                 rules + "/b.FTS"}));
  EXPECT_EQ(Text2()->text(), "4");
}

// --- the combination, its progress window, and saving

TEST_F(Form1Test, FromAFolderOfFramesToASavedFlat) {
  const std::string frames = frame_tree().frames.string();
  open_directory(frame_tree().frames);
  click("Command3");
  std::vector<std::string> listed;
  for (int i = 0; i < 5; ++i) listed.push_back(frames + "/frame_00" + std::to_string(i) + ".fit");
  ASSERT_EQ(entries(), listed);
  EXPECT_EQ(Text2()->text(), "5");

  menu("menu_sky_flat_make_median")->trigger();
  ASSERT_TRUE(services_.messages.empty()) << services_.messages.front();
  ASSERT_TRUE(state_->flat_origin.made);
  EXPECT_EQ(form_->average_mode, 0);

  // The same flat as the combination gives on its own.
  const auto no_progress = [](const Progress&) {};
  auto reference = make_sky_flat(listed, Method::median, no_progress);
  ASSERT_TRUE(reference.ok()) << reference.text();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(state_->sky_flat.at(x, y), reference->view().at(x, y)) << x << "," << y;

  const fs::path flat = frame_tree().frames / "flat.fit";
  fs::remove(flat);
  services_.confirm_answer = false;
  menu("menu_file_save")->trigger();
  EXPECT_FALSE(fs::exists(flat));

  services_.confirm_answer = true;
  menu("menu_file_save")->trigger();
  EXPECT_EQ(services_.confirms, (std::vector<std::string>{flat.string(), flat.string()}));
  ASSERT_TRUE(services_.messages.empty()) << services_.messages.front();
  ASSERT_TRUE(fs::exists(flat));

  // Read back: the flat, as 32-bit reals, at the frames' size.
  auto check = fits_file_read(flat.string());
  ASSERT_TRUE(check.ok()) << check.text();
  EXPECT_EQ(check->width(), 64);
  EXPECT_EQ(check->height(), 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const double want = state_->sky_flat.at(x, y);
      ASSERT_NEAR(check->view().at(x, y), want, std::abs(want) * 1e-6) << x << "," << y;
    }
  fs::remove(flat);

  // Average: the menu sets the method.
  menu("menu_sky_flat_make_average")->trigger();
  EXPECT_EQ(form_->average_mode, 1);
  auto average = make_sky_flat(listed, Method::average, no_progress);
  ASSERT_TRUE(average.ok()) << average.text();
  EXPECT_EQ(state_->sky_flat.at(10, 20), average->view().at(10, 20));
  EXPECT_EQ(state_->sky_flat.at(63, 47), average->view().at(63, 47));
}

// Resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// After a Make the program holds the flat and its display copy, not the
// frames: 250 frames of 648 x 489 (317 MB of pixels) leave the resident
// size within a few MB of what it was before.
TEST_F(Form1Test, AMakeOf250FramesGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  const fs::path dir = frame_tree().root / "w250";
  const std::string command = std::string(GEN_FRAMES_EXE) +
                              " --count 250 --width 648 --height 489 --seed 3 --out '" +
                              dir.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  set_text1((dir / "any.fit").string());  // auto add lists the folder of a file name
  click("Command3");
  ASSERT_EQ(List1()->count(), 250);

  const std::size_t before = resident_bytes();
  menu("menu_sky_flat_make_median")->trigger();
  ASSERT_TRUE(state_->flat_origin.made);
  QCoreApplication::processEvents();
  const std::size_t after = resident_bytes();
  fs::remove_all(dir);
  const double grown_mb = (static_cast<double>(after) - static_cast<double>(before)) / (1 << 20);
  std::printf("resident before the Make %.1f MB, after %.1f MB\n", before / 1048576.0, after / 1048576.0);
  EXPECT_LT(grown_mb, 8.0);
}

TEST_F(Form1Test, ARunShowsItsProgressAndBlocksTheMainWindow) {
  const std::string frames = frame_tree().frames.string();
  open_directory(frame_tree().frames);
  click("Command3");

  // Before: a list and no flat; nothing selected, so nothing to delete.
  const std::vector<std::string> browser = {"List1", "Text1", "File1", "Drive1", "Dir1"};
  auto with_browser = [&](std::vector<std::string> commands) {
    commands.insert(commands.end(), browser.begin(), browser.end());
    return commands;
  };
  EXPECT_EQ(enabled_commands(),
            with_browser({"Command1", "Command3", "menu_light_flame_add", "menu_light_flame_image",
                          "menu_sky_flat_make_median", "menu_sky_flat_make_average",
                          "menu_file_end"}));

  struct Seen {
    bool minimised, progress_shown, label_matches;
    std::vector<std::string> enabled;
    int selected_row;
    std::string text1;
  };
  std::vector<Seen> seen;
  bool tried_commands = false;
  services_.on_progress = [&](const std::string& text) {
    seen.push_back({form_->isMinimized(), form_->progress_window()->isVisible(),
                    form_->progress_window()->text().toStdString() == text, enabled_commands(),
                    List1()->currentRow(), text1()});
    if (!tried_commands) {
      // The user's commands change nothing while the run goes on.
      tried_commands = true;
      form_->Command1_Click();
      form_->Command2_Click();
      form_->menu_light_flame_image_Click();
      form_->menu_sky_flat_make_average_Click();
      form_->menu_file_end_Click();
      QTest::mouseClick(button("Command2"), Qt::LeftButton);
    }
  };
  menu("menu_sky_flat_make_median")->trigger();
  ASSERT_TRUE(services_.messages.empty()) << services_.messages.front();

  const auto& p = services_.progress;
  ASSERT_EQ(p.size(), 5u + 1 + 5 + 64);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(p[k], frames + "/frame_00" + std::to_string(k) + ".fit");
    EXPECT_EQ(seen[k].selected_row, k);  // the entry is selected before it is read,
    EXPECT_EQ(seen[k].text1, p[k]);      // which copies it into Text1
  }
  EXPECT_EQ(p[5], "pedestal processing");
  EXPECT_EQ(p[6], "pedestal processing / file 0");
  EXPECT_EQ(p[10], "pedestal processing / file 4");
  EXPECT_EQ(p[11], " 0 %");
  EXPECT_EQ(p[11 + 32], " 50 %");
  EXPECT_EQ(p.back(), " 98 %");
  for (const auto& s : seen) {
    EXPECT_TRUE(s.minimised);
    EXPECT_TRUE(s.progress_shown);
    EXPECT_TRUE(s.label_matches);
    EXPECT_EQ(s.enabled, std::vector<std::string>{}) << "during the run";
  }
  EXPECT_EQ(List1()->count(), 5);
  EXPECT_EQ(form_->average_mode, 0);
  EXPECT_FALSE(form_->ended());

  // Afterwards: the progress window gone, the main window back and usable,
  // the last entry selected and in Text1.
  EXPECT_FALSE(form_->progress_window()->isVisible());
  EXPECT_FALSE(form_->isMinimized());
  EXPECT_EQ(List1()->currentRow(), 4);
  EXPECT_EQ(text1(), frames + "/frame_004.fit");
  EXPECT_EQ(enabled_commands(),
            with_browser({"Command1", "Command2", "Command3", "menu_light_flame_add",
                          "menu_light_flame_delete", "menu_light_flame_image",
                          "menu_sky_flat_make_median", "menu_sky_flat_make_average",
                          "menu_sky_flat_image", "menu_file_save", "menu_file_end"}));

  // Emptying the list leaves Make unusable; the flat can still be shown.
  while (List1()->count() > 0) {
    List1()->setCurrentRow(0);
    click("Command2");
  }
  EXPECT_EQ(enabled_commands(),
            with_browser({"Command1", "Command3", "menu_light_flame_add", "menu_light_flame_image",
                          "menu_sky_flat_image", "menu_file_save", "menu_file_end"}));
}

TEST_F(Form1Test, ClosingTheWindowDuringARunEndsTheProgramWhenTheRunIsDone) {
  open_directory(frame_tree().frames);
  click("Command3");
  open_directory(frame_tree().root);
  open_directory(frame_tree().rules);
  ASSERT_EQ(current_dir(), frame_tree().rules.string());
  bool closed = true;
  services_.on_progress = [&](const std::string&) {
    if (services_.progress.size() == 1) closed = form_->close();
  };
  menu("menu_sky_flat_make_median")->trigger();
  EXPECT_FALSE(closed);  // the run went on to its end
  EXPECT_TRUE(state_->flat_origin.made);
  EXPECT_EQ(services_.progress.size(), 5u + 1 + 5 + 64);
  QTRY_VERIFY(form_->ended());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(current_dir(), frame_tree().root.string());
}

// --- the image commands

TEST_F(Form1Test, ImageCommandsOpenAFreshWindowWithCaptionAndSize) {
  const std::string frames = frame_tree().frames.string();
  const std::string small = (frame_tree().small / "frame_000.fit").string();

  // Before any flat the command cannot be used; called anyway, it says so
  // and opens no window.
  EXPECT_FALSE(menu("menu_sky_flat_image")->isEnabled());
  form_->menu_sky_flat_image_Click();
  EXPECT_EQ(services_.messages, std::vector<std::string>{"No flat has been made yet."});
  EXPECT_EQ(form_->image_window(), nullptr);
  services_.messages.clear();

  // A light frame.
  set_text1(frames + "/frame_001.fit");
  menu("menu_light_flame_image")->trigger();
  Form2* frame_window = form_->image_window();
  ASSERT_NE(frame_window, nullptr);
  EXPECT_TRUE(frame_window->isVisible());
  EXPECT_EQ(frame_window->windowTitle().toStdString(), frames + "/frame_001.fit");
  EXPECT_EQ(frame_window->picture().size(), QSize(64, 48));
  const PixelSize size = form2_window_size(64, 48);
  EXPECT_EQ(frame_window->size(), QSize(size.width, size.height));
  EXPECT_EQ(state_->frame_index, 1);
  EXPECT_EQ(services_.busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Names that fail the test do nothing; a file the reader rejects is told
  // and opens no window.
  for (const std::string& name : {frames + "/frame_001.fits", std::string("fit"), std::string()}) {
    set_text1(name);
    menu("menu_light_flame_image")->trigger();
  }
  EXPECT_TRUE(services_.messages.empty());
  const std::string bad = (frame_tree().rules / "a.fit").string();
  set_text1(bad);
  menu("menu_light_flame_image")->trigger();
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].rfind(bad + ": ", 0), 0u) << services_.messages[0];
  EXPECT_EQ(form_->image_window(), frame_window);  // the last picture stays
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // A run closes the image window.
  open_directory(frame_tree().frames);
  click("Command3");
  menu("menu_sky_flat_make_median")->trigger();
  EXPECT_EQ(form_->image_window(), nullptr);

  // The flat keeps its own size after a smaller frame was shown.
  set_text1(small);
  menu("menu_light_flame_image")->trigger();
  ASSERT_NE(form_->image_window(), nullptr);
  EXPECT_EQ(form_->image_window()->picture().size(), QSize(40, 30));
  menu("menu_sky_flat_image")->trigger();
  Form2* flat_window = form_->image_window();
  ASSERT_NE(flat_window, nullptr);
  EXPECT_EQ(flat_window->windowTitle(), "Flat Image");
  EXPECT_EQ(flat_window->picture().size(), QSize(64, 48));
  EXPECT_EQ(state_->frame_index, 999);
  EXPECT_EQ(state_->naxis1, 40);  // the size of the last file read, as it was
  double lo = 1e300, hi = -1e300;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      lo = std::min(lo, state_->sky_flat.at(x, y));
      hi = std::max(hi, state_->sky_flat.at(x, y));
      ASSERT_EQ(state_->display_image.at(x, y), state_->sky_flat.at(x, y));
    }
  EXPECT_EQ(state_->pixel_min, lo);
  EXPECT_EQ(state_->pixel_max, hi);
  EXPECT_EQ(services_.messages.size(), 1u);  // the rejected file's, nothing since
}

// --- the end of the program

TEST_F(Form1Test, FileEndRestoresTheStartDirectoryAndClosesEverything) {
  open_directory(frame_tree().frames);
  EXPECT_EQ(current_dir(), frame_tree().frames.string());
  set_text1((frame_tree().frames / "frame_000.fit").string());
  menu("menu_light_flame_image")->trigger();
  ASSERT_NE(form_->image_window(), nullptr);

  // In the running program, End leaves its event loop (a guard timer would
  // leave it with 7 instead).
  QTimer::singleShot(0, menu("menu_file_end"), &QAction::trigger);
  EXPECT_EQ(event_loop_result(), 0);
  EXPECT_EQ(current_dir(), frame_tree().root.string());
  EXPECT_EQ(form_->image_window(), nullptr);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->ended());
  EXPECT_TRUE(services_.messages.empty());  // nothing is asked
}

TEST_F(Form1Test, ClosingTheWindowEndsLikeFileEnd) {
  open_directory(frame_tree().rules);
  EXPECT_EQ(current_dir(), frame_tree().rules.string());
  bool closed = false;
  QTimer::singleShot(0, form_.get(), [&] { closed = form_->close(); });
  EXPECT_EQ(event_loop_result(), 0);
  EXPECT_TRUE(closed);
  EXPECT_EQ(current_dir(), frame_tree().root.string());
  EXPECT_TRUE(form_->ended());
}

// --- names that are not UTF-8, and failures inside commands

// A folder and frames named in Latin-1 (as older cameras write them): auto
// add lists them, Make and Light Frame > Image read them, the names are
// shown readably, and File > Save writes beside them.
TEST_F(Form1Test, Latin1NamesAreListedReadAndSavedBeside) {
  const fs::path dir = frame_tree().root / "ciel d'\xe9t\xe9";  // "ciel d'été" in Latin-1
  fs::create_directories(dir);
  const std::vector<std::string> names = {"caf\xe9.fit", "na\xefve.fit", "plain.fit"};
  for (std::size_t i = 0; i < names.size(); ++i)
    fs::copy_file(frame_tree().frames / ("frame_00" + std::to_string(i) + ".fit"), dir / names[i],
                  fs::copy_options::overwrite_existing);
  const std::string folder = dir.string();

  open_directory(frame_tree().root);
  open_directory(dir);
  EXPECT_EQ(current_dir(), folder);
  click("Command3");
  ASSERT_EQ(List1()->count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(item_path(List1()->item(i)), folder + "/" + names[static_cast<std::size_t>(i)]);
  EXPECT_EQ(List1()->item(0)->text(), QString::fromLatin1(QByteArray::fromStdString(folder + "/caf\xe9.fit")));

  // Selected, shown in Text1, and read by Light Frame > Image.
  click_entry(List1(), List1()->item(0)->text());
  EXPECT_EQ(Text1()->text(), List1()->item(0)->text());
  menu("menu_light_flame_image")->trigger();
  ASSERT_TRUE(services_.messages.empty()) << services_.messages.front();
  ASSERT_NE(form_->image_window(), nullptr);
  EXPECT_EQ(state_->file_name, folder + "/caf\xe9.fit");

  menu("menu_sky_flat_make_median")->trigger();
  ASSERT_TRUE(services_.messages.empty()) << services_.messages.front();
  ASSERT_TRUE(state_->flat_origin.made);

  menu("menu_file_save")->trigger();
  ASSERT_TRUE(services_.messages.empty()) << services_.messages.front();
  EXPECT_EQ(services_.confirms, std::vector<std::string>{folder + "/flat.fit"});
  EXPECT_TRUE(fs::exists(dir / "flat.fit"));
  fs::remove_all(dir);
}

// A command that throws (here through the busy pointer or a progress text,
// as a frame too large for memory would) is told in a message box; the
// program goes on, and the flat made before stays.
TEST_F(Form1Test, AFailureInsideACommandIsToldAndTheFlatStays) {
  open_directory(frame_tree().frames);
  click("Command3");
  menu("menu_sky_flat_make_median")->trigger();
  ASSERT_TRUE(state_->flat_origin.made);
  const double corner = state_->sky_flat.at(0, 0), middle = state_->sky_flat.at(30, 20);

  struct Case {
    const char* menu;
    const char* text1;
    std::function<void()> arm;
    std::string message;
  };
  const std::vector<Case> table = {
      {"menu_light_flame_image", "frame_001.fit", [&] { services_.on_busy = [](bool on) { if (on) throw std::bad_alloc(); }; },
       "Light Frame > Image could not be completed: not enough memory."},
      {"menu_file_save", "", [&] { services_.on_busy = [](bool on) { if (on) throw std::runtime_error("the disk caught fire"); }; },
       "File > Save could not be completed: the disk caught fire."},
      {"menu_sky_flat_make_average", "",
       [&] { services_.on_progress = [](const std::string&) { throw std::bad_alloc(); }; },
       "not enough memory\nNo flat was made."},  // the engine's own failure
      {"menu_sky_flat_image", "", [&] { services_.on_busy = [](bool on) { if (on) throw 42; }; },
       "Processing > Image could not be completed: an unknown error."},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.menu);
    services_.messages.clear();
    set_text1((frame_tree().frames / c.text1).string());
    c.arm();
    menu(c.menu)->trigger();
    services_.on_busy = nullptr;
    services_.on_progress = nullptr;
    EXPECT_EQ(services_.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(form_->isMinimized());
    EXPECT_FALSE(form_->ended());
    EXPECT_FALSE(state_->run_in_progress);
    ASSERT_TRUE(state_->flat_origin.made);
    EXPECT_EQ(state_->sky_flat.at(0, 0), corner);
    EXPECT_EQ(state_->sky_flat.at(30, 20), middle);
  }
  // And the flat can still be saved.
  const fs::path flat = frame_tree().frames / "flat.fit";
  fs::remove(flat);
  services_.messages.clear();
  menu("menu_file_save")->trigger();
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_TRUE(fs::exists(flat));
  fs::remove(flat);
}

}  // namespace
}  // namespace skyflat::testing
