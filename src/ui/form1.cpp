/*
 * Builds the main window: controls at fixed places given in twips, the menus, and connections that
 * send every control and menu event through run_guarded to its handler. Construction loads the
 * form, then fills the drive, directory and file lists for the current directory (or the root)
 * before any handler is connected. update_commands recomputes which commands are enabled from the
 * list, its selection, the flat and the run; it runs at start, after each selection change and
 * when a run starts or stops. Ending restores the saved working directory, removes the image and
 * progress windows and quits. A close asked for during a run is held back until
 * run_windows_shown(false).
 */
#include "ui/form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "ui/app_title.h"
#include "ui/command_states.h"
#include "ui/command_guard.h"
#include "ui/directory_list.h"
#include "ui/drive_list.h"
#include "ui/file_list.h"
#include "ui/form2.h"
#include "ui/form3.h"
#include "ui/image_window_place.h"
#include "ui/twips.h"
#include "ui/volumes.h"
#include "ui/whole_path.h"

namespace skyflat {

namespace {

// Gives the widget an object name so it can be found by it, puts it at a fixed rectangle, and
// returns it with its own type so the member keeps its class.
template <typename Widget>
Widget* place(Widget* widget, const char* name, QRect geometry) {
  widget->setObjectName(name);
  widget->setGeometry(geometry);
  return widget;
}

std::string current_directory() {
  std::error_code ec;
  const auto p = std::filesystem::current_path(ec);
  // An unreadable working directory gives an empty string; the constructor then shows the root.
  return ec ? std::string() : p.string();
}

}  // namespace

// Delegates with the volumes this machine has mounted.
Form1::Form1(ProgramState& state, QtWindowServices& services, QWidget* parent)
    : Form1(state, services, mounted_volumes(), parent) {}

// The progress window is made with the main window and owned by it; the image window is made only
// when it is shown.
Form1::Form1(ProgramState& state, QtWindowServices& services,
             const std::vector<std::string>& volumes, QWidget* parent)
    : QMainWindow(parent), state_(state), services_(services), form3_(std::make_unique<Form3>()) {
  setObjectName("Form1");
  setWindowTitle(QString::fromUtf8(main_caption));
  // The layout is fixed in pixels (15 twips each); a font fixed in pixels
  // too keeps every caption inside its control at any screen resolution.
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);
  // The services point at this window from here on; the destructor detaches them only while they
  // still point here.
  services_.attach(this);
  build_controls();
  build_menus();
  // Records the starting working directory, which end_program changes back to when the program
  // ends.
  Form_Load();

  // At start the browser shows the current volume, directory and files;
  // no handler runs yet, so Text1 stays empty.
  Drive1->set_volumes(volumes);
  const std::string start = current_directory();
  // An unusable start directory falls back to the root; the root's own result is not checked.
  if (start.empty() || !Dir1->set_path(start)) Dir1->set_path("/");
  // The drive follows the directory actually listed, which may be the root after a fallback.
  Drive1->show_drive_of(Dir1->path());
  File1->set_path(Dir1->path());

  // Connected only after the fills above, so none of them reaches a handler.
  connect_events();
  update_commands();
  List1->setFocus();
}

Form1::~Form1() {
  // form2_ is a QPointer: if the image window is already gone it reads as null, and deleting null
  // does nothing.
  delete form2_;
  // A window attached to the services since this one keeps its link.
  if (services_.attached_to(this)) services_.attach(nullptr);
}

void Form1::build_controls() {
  auto* client = new QWidget(this);
  client->setObjectName("client");
  // At 15 twips per pixel, 4830 x 5835 twips is 322 x 389 pixels.
  client->setFixedSize(twips_size(4830, 5835));
  setCentralWidget(client);

  // In the order of their tab index.
  List1 = place(new QListWidget(client), "List1", twips_rect(120, 3360, 4575, 2400));
  Text1 = place(new QLineEdit(client), "Text1", twips_rect(120, 480, 4575, 270));
  File1 = place(new FileList(client), "File1", twips_rect(120, 840, 2295, 2250));
  Command1 = place(new QPushButton("Add", client), "Command1", twips_rect(3000, 0, 855, 375));
  Command2 = place(new QPushButton("Delete", client), "Command2", twips_rect(3840, 0, 855, 375));
  Drive1 = place(new DriveList(client), "Drive1", twips_rect(2520, 840, 2175, 300));
  Dir1 = place(new DirectoryList(client), "Dir1", twips_rect(2520, 1200, 2175, 1770));
  Text2 = place(new QLineEdit("0", client), "Text2", twips_rect(4080, 3120, 615, 270));
  Label1 = place(new QLabel("Light Frame File Name", client), "Label1",
                 twips_rect(120, 240, 1935, 255));
  Label2 = place(new QLabel("Light Frame List", client), "Label2", twips_rect(120, 3120, 2655, 255));
  Command3 = place(new QPushButton("auto add", client), "Command3", twips_rect(2040, 0, 975, 375));

  // "auto add" stands left of "Add", which overlaps it by one pixel: the
  // later button is drawn on top, as the row is laid out.
  Command3->lower();
  Text2->setReadOnly(true);  // the program writes the count, nobody reads it
  Text2->setAlignment(Qt::AlignRight);
  List1->setUniformItemSizes(true);

  // Each control is chained to the next, so Tab runs from List1 to Command3. The labels take no
  // focus and are left out.
  QWidget* const order[] = {List1, Text1, File1, Command1, Command2, Drive1, Dir1, Text2, Command3};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);

  // The controls keep their places: the window does not resize.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void Form1::build_menus() {
  // The menu and its menu-bar action get the same object name, so either can be found by it.
  const auto menu = [](QMenu* m, const char* name) {
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
  };
  const auto item = [this](QMenu* m, const char* caption, const char* name) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    // The action is reparented to the window, so it lives as long as the window while the menu
    // still shows it.
    a->setParent(this);
    return a;
  };

  QMenu* file = menu(menuBar()->addMenu("File"), "menu_file");
  menu_file_save = item(file, "Save", "menu_file_save");
  menu_file_end = item(file, "End", "menu_file_end");

  QMenu* light = menu(menuBar()->addMenu("Light Frame"), "menu_light_frame");
  menu_light_flame_add = item(light, "Add", "menu_light_flame_add");
  menu_light_flame_delete = item(light, "Delete", "menu_light_flame_delete");
  menu_light_flame_image = item(light, "Image", "menu_light_flame_image");

  QMenu* sky = menu(menuBar()->addMenu("Processing"), "menu_sky_flat");
  QMenu* make = menu(sky->addMenu("Make"), "menu_sky_flat_make");
  menu_sky_flat_make_median = item(make, "Median", "menu_sky_flat_make_median");
  menu_sky_flat_make_average = item(make, "Average", "menu_sky_flat_make_average");
  menu_sky_flat_image = item(sky, "Image", "menu_sky_flat_image");
}

void Form1::connect_events() {
  // Each handler runs guarded: what it throws is told, not passed on.
  const auto guarded = [this](const char* command, void (Form1::*handler)()) {
    // The handler is called through a member pointer inside run_guarded, so one lambda serves
    // every command, and the command's name heads any failure message.
    return [this, command, handler] { run_guarded(services_, command, [&] { (this->*handler)(); }); };
  };
  connect(Command1, &QPushButton::clicked, this, guarded("Add", &Form1::Command1_Click));
  connect(Command2, &QPushButton::clicked, this, guarded("Delete", &Form1::Command2_Click));
  connect(Command3, &QPushButton::clicked, this, guarded("auto add", &Form1::Command3_Click));
  connect(Drive1, &DriveList::changed, this, guarded("The drive list", &Form1::Drive1_Change));
  connect(Dir1, &DirectoryList::changed, this, guarded("The directory list", &Form1::Dir1_Change));
  connect(File1, &FileList::clicked, this, guarded("The file list", &Form1::File1_Click));
  connect(File1, &FileList::double_clicked, this, guarded("The file list", &Form1::File1_DblClick));
  // Clearing the selection also fires this signal, so List1_Click runs only while an entry is
  // selected. update_commands runs outside the guard, so it runs even when the handler threw.
  connect(List1, &QListWidget::itemSelectionChanged, this, [this] {
    run_guarded(services_, "The light frame list", [this] {
      if (!List1->selectedItems().isEmpty()) List1_Click();
    });
    update_commands();
  });
  // The file name box may hold more than it can show.
  connect(Text1, &QLineEdit::textChanged, this,
          [this](const QString&) { Text1->setToolTip(whole_path(text1_path())); });
  connect(List1, &QListWidget::itemDoubleClicked, this,
          guarded("The light frame list", &Form1::List1_DblClick));

  connect(menu_file_save, &QAction::triggered, this, guarded("File > Save", &Form1::menu_file_save_Click));
  connect(menu_file_end, &QAction::triggered, this, guarded("File > End", &Form1::menu_file_end_Click));
  connect(menu_light_flame_add, &QAction::triggered, this,
          guarded("Light Frame > Add", &Form1::menu_light_flame_add_Click));
  connect(menu_light_flame_delete, &QAction::triggered, this,
          guarded("Light Frame > Delete", &Form1::menu_light_flame_delete_Click));
  connect(menu_light_flame_image, &QAction::triggered, this,
          guarded("Light Frame > Image", &Form1::menu_light_flame_image_Click));
  connect(menu_sky_flat_make_median, &QAction::triggered, this,
          guarded("Processing > Make > Median", &Form1::menu_sky_flat_make_median_Click));
  connect(menu_sky_flat_make_average, &QAction::triggered, this,
          guarded("Processing > Make > Average", &Form1::menu_sky_flat_make_average_Click));
  connect(menu_sky_flat_image, &QAction::triggered, this,
          guarded("Processing > Image", &Form1::menu_sky_flat_image_Click));
}

// Empty when the working directory could not be read.
void Form1::Form_Load() { state_.saved_directory = current_directory(); }

void Form1::closeEvent(QCloseEvent* event) {
  // After end_program the close is accepted without running Form_Unload a second time.
  if (ended_) {
    event->accept();
    return;
  }
  if (run_in_progress()) {
    // The combination is on the call stack below this event: the program
    // ends as soon as it has finished.
    end_after_run_ = true;
    // The window stays open; run_windows_shown(false) closes it again once the run is over.
    event->ignore();
    return;
  }
  Form_Unload();
  event->accept();
}

void Form1::Form_Unload() { end_program(); }

void Form1::menu_file_end_Click() {
  // During a run File > End does nothing. Unlike closing the window, it does not wait for the run
  // to finish.
  if (run_in_progress()) return;
  end_program();
  // end_program has set ended_, so the close event raised here is accepted at once.
  close();
}

void Form1::end_program() {
  std::error_code ec;
  // A start directory that has vanished meanwhile does not keep the
  // program from ending.
  std::filesystem::current_path(state_.saved_directory, ec);
  // Deleting the image window records its corner first; the progress window is then hidden.
  unload_image_window();
  form3_->hide();
  ended_ = true;
  // quit only asks the event loop to stop and then returns, which is why menu_file_end_Click still
  // closes the window afterwards.
  QCoreApplication::quit();
}

Form2* Form1::image_window() const { return form2_.data(); }

void Form1::unload_image_window() {
  // The corner is taken only from a visible window, so a hidden one leaves the last recorded place
  // as it was.
  if (form2_ && form2_->isVisible()) image_window_corner_ = form2_->frameGeometry().topLeft();
  delete form2_;
}

void Form1::show_image_window() {
  // Any image window already open is replaced, with its corner remembered first.
  unload_image_window();
  form2_ = new Form2(state_);
  // Beside the main window the first time; where the last one stood after.
  if (!image_window_corner_) {
    const QScreen* screen = this->screen();
    // Placed from the main window's frame, the new window's size and the screen's free area.
    // Without a screen, the area used is the main window's size at the origin.
    image_window_corner_ = image_window_place(
        frameGeometry(), form2_->frameGeometry().size(),
        screen ? screen->availableGeometry() : QRect(QPoint(0, 0), frameGeometry().size()));
  }
  form2_->move(*image_window_corner_);
  form2_->show();
}

void Form1::update_commands() {
  const auto selected = List1->selectedItems();
  // run_shown_ also counts as a run, so the commands stay off from the moment the run's windows
  // appear until they are back.
  const CommandStates can = command_states({List1->count() == 0, !selected.isEmpty(),
                                            state_.flat_origin.made,
                                            run_shown_ || run_in_progress()});
  // Disabling the client widget disables every control on it at once, the list included; the menu
  // items are set one by one below.
  centralWidget()->setEnabled(can.browse);
  Command1->setEnabled(can.add);
  menu_light_flame_add->setEnabled(can.add);
  Command3->setEnabled(can.auto_add);
  Command2->setEnabled(can.remove);
  menu_light_flame_delete->setEnabled(can.remove);
  menu_light_flame_image->setEnabled(can.frame_image);
  menu_sky_flat_make_median->setEnabled(can.make);
  menu_sky_flat_make_average->setEnabled(can.make);
  menu_sky_flat_image->setEnabled(can.flat_image);
  menu_file_save->setEnabled(can.save);
  menu_file_end->setEnabled(can.end);
}

void Form1::run_windows_shown(bool running) {
  // Recorded before update_commands, so the enabled states already reflect the run.
  run_shown_ = running;
  update_commands();
  if (running) {
    // While the run shows, the image window is removed and the main window minimised, leaving only
    // the progress window in view.
    unload_image_window();
    showMinimized();
    form3_->show();
    return;
  }
  form3_->hide();
  showNormal();
  raise();
  activateWindow();
  // A close asked for during the run was ignored. It is retried from the event loop, after this
  // call and the run above it have returned.
  if (end_after_run_) QTimer::singleShot(0, this, [this] { close(); });
}

void Form1::List1_select(int k) {
  {
    // The row is set with List1's signals blocked, so neither the selection handler nor its
    // update_commands runs; List1_Click is then called once directly.
    const QSignalBlocker blocker(List1);
    List1->setCurrentRow(k);
  }
  List1_Click();
}

void Form1::progress_shown(const std::string& text) {
  // Shown again each time, so the progress window comes back even if it was closed meanwhile.
  form3_->set_text(text);
  form3_->show();
}

}  // namespace skyflat
