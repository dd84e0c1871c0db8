/*
 * Shows the station's questions and messages as application-modal Qt dialogs over the parent
 * widget, styled like the window's labels and captioned with its window's title. askUser builds a
 * dialog with the question text, an optional read-only table of rows under the header, and two
 * buttons, and returns true only when the yes button is pressed. show is a plain box with an OK
 * button. Both push an arrow cursor onto Qt's override-cursor stack while they wait and pop it
 * after, so whatever cursor was set before comes back.
 */
#include "ui/qt_message_box.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <QMessageBox>
#include <QString>

#include "ui/file_dialog.h"
#include "ui/station_window.h"

namespace qm7rt::ui {

// As large as the window's labels.
void QtMessageBox::styleLike(QWidget& dialog) { styleLikeWindow(dialog, parent_.data()); }

bool QtMessageBox::askUser(const Question& q, std::optional<bool> given) {
    // An answer already given is returned at once: no dialog is built and the cursor is left
    // alone.
    if (given) return *given;
    QWidget* parent = parent_.data();
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("question"));
    dialog.setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    auto* layout = new QVBoxLayout(&dialog);
    QTableWidget* rowsShown = nullptr;
    auto* text = new QLabel(QString::fromStdString(q.text), &dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    if (!q.rows.empty()) {
        // One row per question row and one column per header title; a row longer than the header
        // loses its extra cells to the inner loop's bound, a shorter one leaves blank cells.
        auto* table = new QTableWidget(static_cast<int>(q.rows.size()), static_cast<int>(q.header.size()), &dialog);
        table->setObjectName(QStringLiteral("difference"));
        QStringList header;
        for (const auto& h : q.header) header << QString::fromStdString(h);
        table->setHorizontalHeaderLabels(header);
        for (size_t r = 0; r < q.rows.size(); ++r)
            for (size_t c = 0; c < q.rows[r].size() && c < q.header.size(); ++c)
                table->setItem(static_cast<int>(r), static_cast<int>(c),
                               new QTableWidgetItem(QString::fromStdString(q.rows[r][c])));
        table->verticalHeader()->setVisible(false);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(table);
        rowsShown = table;
    }
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QString::fromStdString(q.yes), QDialogButtonBox::AcceptRole);
    QPushButton* no = buttons->addButton(QString::fromStdString(q.no), QDialogButtonBox::RejectRole);
    // Enter alone must not write to a board.
    no->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    styleLike(dialog);
    // Every row in view where the screen allows, no empty rows below them.
    if (rowsShown) {
        rowsShown->resizeRowsToContents();
        // The height wanted is the header, the frame on both sides and each row after the resize
        // above: a 24-pixel header, 1-pixel frame and ten 22-pixel rows give 26 + 220 = 246.
        int h = rowsShown->horizontalHeader()->sizeHint().height() + 2 * rowsShown->frameWidth();
        for (int r = 0; r < rowsShown->rowCount(); ++r) h += rowsShown->rowHeight(r);
        // The table asks for at most two thirds of the window's height, or 600 pixels with no
        // parent; in a 600-pixel window 246 stays, while 500 would become 400 and scroll.
        const int room = parent ? parent->window()->height() * 2 / 3 : 600;
        rowsShown->setMinimumHeight(std::min(h, room));
    }
    // At least 560 pixels wide, or half the window if wider, and as tall as the layout asks.
    if (parent) dialog.resize(std::max(560, parent->window()->width() / 2), dialog.sizeHint().height());
    dialog.setWindowModality(Qt::ApplicationModal);
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // Closing the dialog or pressing the default no button rejects it, so only yes returns true.
    const bool yes = dialog.exec() == QDialog::Accepted;
    QApplication::restoreOverrideCursor();
    return yes;
}

void QtMessageBox::show(const std::string& text) {
    QWidget* parent = parent_.data();
    QMessageBox box(parent);
    // The box carries the window's caption, as the program's own boxes do.
    box.setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    box.setText(QString::fromStdString(text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    styleLike(box);
    box.setWindowModality(Qt::ApplicationModal);
    // The operation behind the box waits for the user: no busy cursor over it.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QApplication::restoreOverrideCursor();
}

}  // namespace qm7rt::ui
