/*
 * Builds a window around one sample buffer and turns that sample's level into envelope points.
 * Loading a file, turning the knob and dragging a marker all end in ConvertLevel, which reads the
 * sample, the detail and the start and end fields afresh each time. UpdateView separately fits
 * graph, markers and time grid to the sample's duration. The graph's layers and grids are members
 * of the window, and the controls and layers work on its fields through pointers.
 */
#include "envelope/editor/level_analyzer.h"

#include <cmath>
#include <vector>

#include "core/exception.h"
#include "envelope/envelope_commands.h"
#include "gui/dialogs/audio_file_dialog.h"
#include "gui/controls/button.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/controls/value_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/top_level_window.h"

namespace {

const char kTitle[] = "Convert audio level into graph";

ZContentRef Text(const ZString& text) {
  ZContentRef r;
  ZContentRef::FromText(r, text, 24);
  return r;
}

}  // namespace

ZSampleLevelAnalyzer::ZSampleLevelAnalyzer(ZControl* owner, ZEnvelopeGraph& target)
    : ZControl(nullptr, ZString("SampleLevelAnalyzer")), target_(target) {
  ZTopLevel::CreateWindow(this, owner, ZString(kTitle), 1, {0, 0}, {1, 1}, 0, 0);
  if (owner) InheritStyle(owner);
  // The range is still empty here; UpdateView sets it to the duration once there is a sample.
  timeGrid_.SetFormattedLines(0, 0, 0.1);
  levelGrid_.SetPercentLines(0, 100, 20);
  detail_.defaultValue = 0.01;
  detail_.increment = 0.000249975;
  detail_.maxIncrement = 0.00249975;

  ZDialogRows::AddCloseButtonRow(this, ZContentRef());
  auto* top = new ZSideLayout(this, ZSideLayout::kTop);
  auto* load = new ZButton(this, ZString("File"), Text(ZString("Load file")));
  load->SetHelp(ZString("<name>Load file</name> button lets you select an audio file to analyse."));
  top->AddControlAndResetPlacement(load);
  load->buttonClickEvent.Connect(this, &ZSampleLevelAnalyzer::OnLoadClicked);
  detailKnob_ = CreateKnob(this, Text(ZString("Detail")), ZString("Detail"), &detail_, false);
  detailKnob_->SetHelp(ZString(
      "<name>Detail</name> controls the time interval represented by one point. A lower value gives more points "
      "and a more accurate curve, but costs more processing time when the graph is used, and too many points may "
      "give erratic results. A higher value gives a smoother graph."));
  detailKnob_->changeEvent.Connect(this, &ZSampleLevelAnalyzer::OnChanged);

  graph_ = new ZGraphEditor(this, ZString("Sample"));
  SetClientControl(graph_);
  graph_->SetCaption(ZString("Sample"));
  graph_->SetVisible(false);
  // The marker writes straight into the start field, so the new position is already in place when
  // its change event leads to ConvertLevel.
  startMarker_.value = &start;
  startMarker_.caption = ZString("Start");
  startMarker_.captionPosition = 0;
  startMarker_.captionSide = 1;
  startMarker_.colourIndex = 2;
  startMarker_.changeEvent.Connect(this, &ZSampleLevelAnalyzer::OnChanged);
  graph_->AddLayer(&startMarker_, true);
  endMarker_.value = &end;
  endMarker_.caption = ZString("End");
  endMarker_.captionPosition = 1;
  endMarker_.captionSide = 255;
  endMarker_.colourIndex = 2;
  endMarker_.changeEvent.Connect(this, &ZSampleLevelAnalyzer::OnChanged);
  graph_->AddLayer(&endMarker_, true);
  graph_->AddLayer(&sampleLayer_, true);
  graph_->minClientSize = {250, 150};
  graph_->xFormatter = &ZGraphEditor::FormatTimeLabel;
  graph_->xGrid = &timeGrid_;
  graph_->yGrid = &levelGrid_;
  graph_->yMin = -1;
  graph_->yMax = 1;
  graph_->SetHelp(ZString(
      "<name>Sample graph</name> shows the analyzed sample and contains the <value>Start</value> and "
      "<value>End</value> markers, which you can drag to select the portion of the audio to be analyzed."));
}

ZSampleLevelAnalyzer::~ZSampleLevelAnalyzer() {
  DisconnectAll();
  // Members are destroyed in reverse order of declaration, so sample_ goes before sampleLayer_;
  // without this the layer would for a while point to a destroyed buffer.
  sampleLayer_.sample = nullptr;
}

void ZSampleLevelAnalyzer::OnLoadClicked(ZEventArgs32*) { OnLoadFile(); }

void ZSampleLevelAnalyzer::OnChanged(ZEventArgs24*) { OnSettingChanged(); }

void ZSampleLevelAnalyzer::OnSettingChanged() { ConvertLevel(); }

void ZSampleLevelAnalyzer::OnLoadFile() {
  try {
    // The buffer changes only when a whole file loaded: a cancel keeps the sample.
    ZString path = fileName_;
    if (LoadAudioFileWithDialog(this, sample_, ZString(kTitle), ZString("SampleLevelAnalyzerLoad"), &path, 0)) {
      fileName_ = path;
      sampleLayer_.sample = &sample_;
      // The layer gets the same address for every file, so the pointer alone cannot show that the
      // content is new; the flag asks for a new rendering.
      sampleLayer_.sampleFlags |= ZSampleGraphLayer::kRenderAgain;
      graph_->Invalidate();
      ConvertLevel();
    }
  } catch (const ZException& e) {
    ShowErrorMessage(this, Text(e.message), ZString());
  }
  // Reached after a load, a cancel and a caught ZException alike, so the graph's visibility
  // matches whatever the buffer now holds.
  UpdateView();
}

void ZSampleLevelAnalyzer::UpdateView() {
  const double rate = sample_.SampleRate();
  // A NaN rate fails rate > 0 and an infinite one fails isfinite, so the division below gets a
  // usable divisor. For example, 96000 frames at 48000 give a duration of 2 seconds.
  const bool has = sample_.ChannelCount() > 0 && sample_.Length() > 0 && rate > 0 && std::isfinite(rate);
  graph_->SetVisible(has);
  if (has) {
    sampleLayer_.sample = &sample_;
    sampleLayer_.sampleFlags |= ZSampleGraphLayer::kRenderAgain;
    const double duration = sample_.Length() / rate;
    graph_->xMin = 0;
    graph_->xMax = duration;
    // The markers map values with their own ranges, so these must equal the graph's or the lines
    // would not stand over the matching part of the sample.
    for (ZMarkerGraphLayer* m : {&startMarker_, &endMarker_}) m->xMin = 0, m->xMax = duration;
    timeGrid_.SetFormattedLines(0, duration, 0.1);
  }
  // Showing or hiding the graph can change the space needed, so the minimal size is computed
  // before the layout.
  ComputeMinimalSize();
  ZControl::UpdateLayout(this);
}

void ZSampleLevelAnalyzer::ConvertLevel() {
  ZEnvelope* env = target_.Envelope();
  if (!env) return;
  std::vector<ZEnvelopePoint> points;
  // When this returns false, the envelope keeps its points and no change event is sent.
  if (!AnalyseLevels(sample_, detailSeconds_, start, end, env->minX, env->maxX, env->minY, env->maxY,
                     target_.maxPoints, points))
    return;
  {
    // The block limits the exclusive lock to the replacement, so it is released before the event
    // is posted.
    ZLockGuard guard(env->lock, true, ZLockable::kExclusive);
    ReplacePoints(*env, points);
  }
  ZEventArgs24 arg{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, arg);
}
