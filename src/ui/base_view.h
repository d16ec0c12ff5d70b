// IBaseView: the content of a window (a page or a dialog body). It draws its
// elements into the window it is given, finds the element under the mouse,
// keeps the buttons' hover and pressed states, turns a released button into a
// WM_ELEMENT_CLICK and lets the user drag the window by anything else.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "ui/base_resource.h"

namespace ferncrest {

class IResourceMgr;

class IBaseView {
 public:
  IBaseView(HWND host, IResourceMgr* skin);
  // Deletes every element, in list order.
  virtual ~IBaseView();
  IBaseView(const IBaseView&) = delete;
  IBaseView& operator=(const IBaseView&) = delete;

  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // The dialogs' WM_PAINT: per-pixel alpha through UpdateLayeredWindow.
  virtual LRESULT PaintLayered();
  // The pages' WM_PAINT: drawn off-screen, then one blit; returns
  // DefWindowProcW's result, which validates the window.
  virtual LRESULT Paint(UINT message, WPARAM wParam, LPARAM lParam);
  // Shows HOST, topmost when the low byte of TOPMOST is set, in front and
  // focused.
  virtual LRESULT ShowOnTop(HWND host, WPARAM topmost);

  // The view takes ownership.
  void AddElement(IBaseResource* element);
  // The first element with ID, or null.
  IBaseResource* FindElement(int32_t id) const;
  // The index of the element under the mouse position LPARAM; 0 (the root
  // layout) when no particular element is there.
  int HitTest(LPARAM lParam) const;
  void Invalidate();
  // Every element's DropDrawingCopies: for a view that is no longer shown.
  void DropDrawingCopies();

  HWND hwnd;
  IResourceMgr* resources;  // not owned
  std::vector<IBaseResource*> elements;
  int32_t hoverIndex = -1;

 protected:
  // Whether the element at INDEX is one of the view's buttons (those whose
  // states UpdateButtonStates keeps). Every button element by default; pages
  // name theirs by id.
  virtual bool IsViewButton(size_t index) const;

  // What a press does where it lands. Each view states its own rule; the
  // defaults are the common ones.
  enum class PressAction {
    kUpdateStates,    // the element becomes pressed, the other buttons normal
    kNothing,
    kDrag,            // the system's move loop
    kReleaseCapture,  // the press is dropped (a dialog cannot be dragged)
  };
  // Whether a mouse move onto an element of TYPE returns the buttons to
  // normal: images, texts and spacers by default.
  virtual bool IsHoverNeutral(int32_t type) const;
  // The press at INDEX (possibly out of range): an enabled button updates the
  // states by default, anything else gets OUTSIDE, which the page or dialog
  // handler supplies (drag or release capture).
  virtual PressAction PressActionAt(int index, PressAction outside) const;
  // Whether a release at INDEX (possibly out of range) posts
  // WM_ELEMENT_CLICK: any button by default, disabled ones included.
  virtual bool PostsClickAt(int index) const;

  // The element at INDEX becomes hover (WM_MOUSEMOVE) or pressed
  // (WM_LBUTTONDOWN); every other button returns to normal. Whether any state
  // changed.
  bool UpdateButtonStates(int index, UINT message);

  // The common handlers, for the views' HandleMessage.
  LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam);
  // A page: by default a press outside an enabled button drags the window.
  // DROP_TOPMOST first ends a topmost state left by WM_BRING_TO_FRONT.
  LRESULT OnPageButtonDown(UINT message, WPARAM wParam, LPARAM lParam, bool dropTopmost);
  // A dialog: by default a press outside a button is dropped (no drag).
  LRESULT OnDialogButtonDown(UINT message, WPARAM wParam, LPARAM lParam);
  // Posts WM_ELEMENT_CLICK for the element under the release when
  // PostsClickAt says so.
  LRESULT OnButtonUp(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_BRING_TO_FRONT.
  LRESULT OnBringToFront();

  // Every element's Draw, in list order.
  void DrawElements(HDC dc);

  // The type of the element at INDEX; -1 out of range.
  int32_t TypeAt(int index) const;
  // The element at INDEX (a WM_ELEMENT_CLICK's wParam may come from anyone),
  // or null when out of range.
  IBaseResource* ElementAt(WPARAM index) const;

 private:
  void ApplyPress(int index, PressAction outside);
};

}  // namespace ferncrest
