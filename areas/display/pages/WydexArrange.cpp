// The quick-setup page's arrange mode: the user places the group's displays
// one by one, each by a click on the cell it goes to; the last goes to the
// cell left, and the group is rearranged as placed. The task bar stays hidden
// meanwhile.
#include "areas/display/pages/WydexPageParts.h"
#include "areas/display/pages/WydexUI.h"
#include "core/base/Log.h"

namespace UI_Wydex {

bool WydexUI::GridIsWhole() const
{
    // Exactly one cell of each grid per place: otherwise the clicks could not
    // make a permutation of the group's displays.
    if (!composition_ || !scratchpad_ || groupRows_ <= 0 || groupColumns_ <= 0 || groupRows_ * groupColumns_ < 2)
        return false;
    for (SLSSurfaceModel* surface : {composition_.data(), scratchpad_.data()}) {
        const QList<SLSDisplayModel*> cells = surface->Cells();
        if (cells.size() != groupRows_ * groupColumns_)
            return false;
        std::vector<bool> taken(static_cast<std::size_t>(groupRows_ * groupColumns_), false);
        for (SLSDisplayModel* cell : cells) {
            if (cell->row() < 0 || cell->row() >= groupRows_ || cell->col() < 0 || cell->col() >= groupColumns_)
                return false;
            const auto place = static_cast<std::size_t>(cell->row() * groupColumns_ + cell->col());
            if (taken[place])
                return false;
            taken[place] = true;
        }
    }
    return true;
}

void WydexUI::startArrange()
{
    Log::DebugF(kWydexComponent, "startArrange");
    if (!MayArrange() || State() != St_SLSComplete || !GridIsWhole()) {
        // The document has already opened its arrange window: it closes it on this.
        if (model_)
            emit model_->doCancelArrange();
        return;
    }
    if (Arranging())
        EndArrange();
    order_.clear();
    order_.reserve(static_cast<std::size_t>(groupRows_ * groupColumns_));
    lastArrangementSucceeded_ = true;
    if (!services_->IsDebug())
        HideTaskBar();
    cursorRow_ = 0;
    cursorColumn_ = 0;
    step_ = 1;
    scratchpad_->SetCellHighlighted(true, 0, 0);
    composition_->SetClickable(true);
    CaptureCellPixmaps();
}

void WydexUI::PlaceInCell(const VyxDisplayID& display, int row, int col)
{
    Runtime::TopologyDisplay entry;
    entry.display = display;
    entry.gridRow = row;
    entry.gridColumn = col;
    order_.push_back(entry);
    composition_->SetCellImage(QLatin1String(kCellImageUrl) + CellImageId(cursorRow_, cursorColumn_), row, col);
    composition_->SetCellClickable(false, row, col);
}

bool WydexUI::PlaceLastAndRearrange()
{
    SLSDisplayModel* last = nullptr;
    for (SLSDisplayModel* cell : composition_->Cells())
        if (cell->clickable())
            last = cell;
    SLSDisplayModel* lastDisplay = scratchpad_->Cell(cursorRow_, cursorColumn_);
    if (!last || !lastDisplay)
        return false;
    PlaceInCell(lastDisplay->display(), last->row(), last->col());
    return services_->RearrangeWydex(createdIndex_, order_);
}

void WydexUI::wydexCellClicked(int row, int col)
{
    Log::DebugF(kWydexComponent, "wydexCellClicked: (r=%d, c=%d)", row, col);
    if (!MayArrange() || !Arranging() || !composition_ || !scratchpad_)
        return;
    // Only a cell of the grid not chosen yet, while a display waits for its place.
    if (row < 0 || row >= groupRows_ || col < 0 || col >= groupColumns_)
        return;
    SLSDisplayModel* target = composition_->Cell(row, col);
    SLSDisplayModel* placing = scratchpad_->Cell(cursorRow_, cursorColumn_);
    if (!target || !target->clickable() || !placing)
        return;

    PlaceInCell(placing->display(), row, col);
    scratchpad_->SetCellHighlighted(false, cursorRow_, cursorColumn_);
    if (++cursorColumn_ >= groupColumns_) {
        cursorColumn_ = 0;
        ++cursorRow_;
    }
    ++step_;
    if (step_ != groupRows_ * groupColumns_) {
        scratchpad_->SetCellHighlighted(true, cursorRow_, cursorColumn_);
        return;
    }

    const bool ok = PlaceLastAndRearrange();
    lastArrangementSucceeded_ = ok;
    CancelArrange(true);
    if (ok)
        RefreshPage();
    else
        PostStateEvent(Ev_Refresh);
}

void WydexUI::stopArrange()
{
    // The task bar comes back whatever the state.
    RestoreTaskBar();
    if (!MayArrange())
        return;
    EndArrange();
}

void WydexUI::CancelArrange(bool notifyDocument)
{
    if (notifyDocument && model_)
        emit model_->doCancelArrange();
    EndArrange();
}

void WydexUI::EndArrange()
{
    RestoreTaskBar();
    order_.clear();
    if (scratchpad_ && cursorRow_ >= 0)
        scratchpad_->SetCellHighlighted(false, cursorRow_, cursorColumn_);
    cursorRow_ = cursorColumn_ = -1;
    step_ = 0;
    if (composition_)
        composition_->SetClickable(false);
    ReleaseCellPixmaps();
}

void WydexUI::HideTaskBar()
{
    std::lock_guard guard(taskBarLock_);
    if (hiddenTaskBar_)
        return;
    // A task bar already hidden is left alone: arrange mode's end must not show it.
    if (auto window = services_->FindTaskBar(); window && services_->IsTaskBarVisible(*window)) {
        services_->ShowTaskBar(*window, false);
        hiddenTaskBar_ = window;
    }
}

void WydexUI::RestoreTaskBar()
{
    std::lock_guard guard(taskBarLock_);
    if (!hiddenTaskBar_)
        return;
    services_->ShowTaskBar(*hiddenTaskBar_, true);
    hiddenTaskBar_.reset();
}

} // namespace UI_Wydex
