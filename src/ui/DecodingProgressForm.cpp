/*
 * Builds the tool window shown during a decode, a centred label over a progress bar, and lets the
 * caller move the bar's top and value. The bar runs from 0 to 100 until SetMax changes the top.
 * Position reads back the value last set.
 */
#include "ui/DecodingProgressForm.h"

#include "ui/TranslateForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarnel::ui {

TDecodingProgress::TDecodingProgress(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setObjectName("DecodingProgress");
    setProperty("helpPage", "decoding.htm");
    setWindowTitle("Decoding");
    auto* label = new QLabel("Decoding binary - please wait...", this);
    label->setObjectName("Label1");
    label->setAlignment(Qt::AlignCenter);
    Bar_ = new QProgressBar(this);
    Bar_->setObjectName("ProgressBar1");
    Bar_->setRange(0, 100);
    Bar_->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Bar_);
    TranslateForm(this);
    setMinimumWidth(320);
    adjustSize();
}

// Only the top changes; the bottom stays 0 from the constructor, so a position of half of max
// fills half the bar.
void TDecodingProgress::SetMax(int max) {
    Bar_->setMaximum(max);
}

void TDecodingProgress::SetPosition(int position) {
    Bar_->setValue(position);
}

int TDecodingProgress::Position() const {
    return Bar_->value();
}

} // namespace tarnel::ui
