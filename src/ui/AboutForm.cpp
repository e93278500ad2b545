/*
 * Reports the libraries the program runs on in an About dialog. LibraryVersions asks each library
 * for its version through that library's own API, and the dialog pairs each row with a fixed
 * licence text looked up by the library's name. The dialog also shows the build string and the
 * home and program folders. An event filter on the picture and the two top labels makes a mouse
 * release on any of them close the dialog.
 */
#include "ui/AboutForm.h"

#include "Version.h"
#include "app/Folders.h"
#include "app/Keyring.h"
#include "ui/DialogButton.h"
#include "ui/Icons.h"
#include "ui/TranslateForm.h"

#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtGlobal>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <utf8proc.h>
#include <zip.h>
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace tarnel::ui {

namespace {

// libxml2 gives its version as one number: 21004 is 2.10.4.
QString DottedXmlVersion(const char* number) {
    // If the text is not a whole number, it is shown as given.
    bool ok = false;
    const int n = QString::fromLatin1(number).toInt(&ok);
    if (!ok) return QString::fromLatin1(number);
    // For 21004: 21004 / 10000 = 2, 21004 / 100 = 210 and 210 % 100 = 10, and 21004 % 100 = 4,
    // which gives 2.10.4.
    return QString("%1.%2.%3").arg(n / 10000).arg(n / 100 % 100).arg(n % 100);
}

// The licence each library is used under, as its Debian package states it.
QString LibraryLicence(const QString& library) {
    // Built once on first use. The keys must match the names LibraryVersions writes exactly; for
    // any other name value() returns an empty string, leaving the Licence cell blank.
    static const QHash<QString, QString> licences = {{"Qt", "LGPL-3.0"},
                                                     {"SQLite", "public domain"},
                                                     {"OpenSSL", "Apache-2.0"},
                                                     {"libcurl", "curl (MIT-style)"},
                                                     {"zlib", "zlib"},
                                                     {"libxml2", "MIT"},
                                                     {"PCRE2", "BSD-3-Clause"},
                                                     {"utf8proc", "MIT and Unicode"},
                                                     {"libzip", "BSD-3-Clause"},
                                                     {"Hunspell", "MPL-1.1 / LGPL-2.1+ / GPL-2+"},
                                                     {"libcanlock", "BSD-3-Clause and MIT-style"},
                                                     {"libsecret", "LGPL-2.1+"}};
    return licences.value(library);
}

} // namespace

// The order of the list is the order of the rows in the dialog.
std::vector<std::pair<QString, QString>> LibraryVersions() {
    std::vector<std::pair<QString, QString>> out;
    out.emplace_back("Qt", QString::fromLatin1(qVersion()));
    out.emplace_back("SQLite", QString::fromLatin1(sqlite3_libversion()));
    out.emplace_back("OpenSSL", QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)));
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    out.emplace_back("libcurl", QString::fromLatin1(curl->version));
    // libz_version is null when libcurl was built without zlib, and then the zlib row is left out.
    if (curl->libz_version) out.emplace_back("zlib", QString::fromLatin1(curl->libz_version));
    out.emplace_back("libxml2", DottedXmlVersion(xmlParserVersion));
    // pcre2_config writes the version into the buffer and returns a positive count on success. On
    // any other result no PCRE2 row is added.
    char pcre[64] = {};
    if (pcre2_config(PCRE2_CONFIG_VERSION, pcre) > 0) out.emplace_back("PCRE2", QString::fromLatin1(pcre));
    out.emplace_back("utf8proc", QString::fromLatin1(utf8proc_version()));
    out.emplace_back("libzip", QString::fromLatin1(zip_libzip_version()));
    // Hunspell and libcanlock do not report a version.
    out.emplace_back("Hunspell", "in use (reports no version)");
    out.emplace_back("libcanlock", "in use (reports no version)");
    out.emplace_back("libsecret", QString::fromStdString(TKeyring::LibraryVersion()));
    return out;
}

TAbout::TAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("About");
    setWindowTitle("About");
    setProperty("helpPage", "contents.htm");

    auto* picture = new QLabel(this);
    picture->setObjectName("Picture");
    picture->setPixmap(TrayFrame(0).pixmap(48, 48));
    auto* name = new QLabel(QString("<b style=\"font-size:16pt\">Tarnel 2</b><br>A Usenet newsreader"), this);
    name->setObjectName("ProgramName");
    auto* build = new QLabel("Build: " + QString::fromLatin1(TARNEL_BUILD_VERSION), this);
    build->setObjectName("BuildLabel");

    Libraries_ = new QTreeWidget(this);
    Libraries_->setObjectName("Libraries");
    Libraries_->setColumnCount(3);
    Libraries_->setHeaderLabels({"Library", "Version", "Licence"});
    Libraries_->setRootIsDecorated(false);
    // Each item is created with the tree as its parent, so the tree owns it.
    for (const auto& [library, version] : LibraryVersions())
        new QTreeWidgetItem(Libraries_, {library, version, LibraryLicence(library)});
    // Only the first two columns size to their contents, which leaves the Licence column to the
    // header's default sizing.
    Libraries_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Libraries_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    auto* licence = new QLabel("Licence: none has been stated for this program.", this);
    licence->setObjectName("Licence");
    licence->setWordWrap(true);
    auto* folders =
        new QLabel(QString("Home folder: %1\nProgram folder: %2")
                       .arg(QString::fromStdString(CreateHomeDir()), QString::fromStdString(ProgramDir())),
                   this);
    folders->setObjectName("Folders");
    // The folder paths can be selected and copied. This label gets no event filter, so clicking it
    // does not close the dialog.
    folders->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folders->setWordWrap(true);
    QPushButton* ok = DialogButton(this, "OK", "OK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* head = new QHBoxLayout;
    head->addWidget(picture);
    head->addWidget(name, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(build);
    layout->addWidget(Libraries_, 1);
    layout->addWidget(licence);
    layout->addWidget(folders);
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(520, 460);
    // Runs after every widget has been created and given its object name.
    TranslateForm(this);
    // A click on the picture or the texts closes the window, as in the program's tradition.
    for (QLabel* l : {picture, name, build})
        l->installEventFilter(this);
}

// Installed only on the picture, name and build labels. A release of any mouse button on one of
// them accepts the dialog and consumes the event, and all other events go on to QDialog.
bool TAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tarnel::ui
