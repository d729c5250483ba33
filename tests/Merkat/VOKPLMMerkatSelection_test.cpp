// Finding the selected element in the current editor's selection.
#include <functional>
#include <string>
#include <vector>

#include "MerkatProductTest.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKPLMMerkatServices.h"

namespace {

// With this context id the search wants a representation occurrence above the picked leaf, while
// another non-empty id yields the leaf itself. The comparison is exact: mainviewer_ctxid counts as
// another context.
const char* const kMain = "MainViewer_CtxId";

// Fixture for RetrieveSelectedElementFromCSO. The tests put paths, listed from the root to the
// picked object, into the editor's selection, call the service with a context id and compare the
// returned handle by address with the staged objects.
class VOKPLMMerkatSelection : public MerkatProductTest {
 protected:
  /** A handle that already holds something, to see that the service clears it. */
  VOKBaseUnknown_var Stale() { return VOKBaseUnknown_var(VOKStandalone::StagePlainObject()); }
};

// An unusable selection gives E_FAIL and a null handle. A usable path without a representation
// occurrence gives a null handle too, but with S_OK, so callers have to check both the result and
// the handle.
TEST_F(VOKPLMMerkatSelection, FailsWhenNothingUsableIsSelected) {
  struct Case {
    const char* name;
    const char* context;
    // Brings the editor and its selection into the state of the case, right before the call.
    std::function<void()> stage;
  };
  // This path would give a result in the main viewer, since the representation sits directly above
  // the leaf. The failure of its case is thus due to the empty context id alone.
  const auto selectPart = [] {
    VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "id");
    VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(occurrence, {});
    VOKStandalone::SelectPath({occurrence, rep, VOKStandalone::StagePlainObject()});
  };
  const Case cases[] = {
      {"empty context, part selected", "", selectPart},
      {"no editor", kMain, [] { VOKStandalone::RemoveEditor(); }},
      {"no editor, other context", "Other_CtxId", [] { VOKStandalone::RemoveEditor(); }},
      {"editor without selection", kMain, [] { VOKStandalone::RemoveSelection(); }},
      {"empty selection", kMain, [] { VOKStandalone::SelectNothing(); }},
      {"empty selection, other context", "Other_CtxId", [] { VOKStandalone::SelectNothing(); }},
      {"null element", kMain, [] { VOKStandalone::SelectNullElement(); }},
      {"empty path", kMain, [] { VOKStandalone::SelectPath({}); }},
      {"empty path, other context", "Other_CtxId", [] { VOKStandalone::SelectPath({}); }},
  };
  for (const Case& c : cases) {
    c.stage();
    // The handle starts non-null, so finding it null afterwards shows that the failing call
    // cleared it.
    VOKBaseUnknown_var selected = Stale();
    EXPECT_EQ(VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(VOKString(c.context), selected), E_FAIL) << c.name;
    EXPECT_TRUE(!selected) << c.name;
    selected = static_cast<VOKBaseUnknown*>(nullptr);
    ExpectAllReleased(c.name);
  }
}

TEST_F(VOKPLMMerkatSelection, FindsTheObjectTheContextAsksFor) {
  // Each path is given from the root to the picked object; `expected` indexes into it (-1: null).
  struct Case {
    const char* name;
    const char* context;
    std::vector<char> path;  // r: root, o: occurrence, R: representation occurrence, f: picked face
    int expected;
  };
  // In the main viewer the search starts one above the leaf and climbs to the root. For r R o R f
  // it skips f at 4 and stops at 3; for r R o f f it passes 3 and 2 and stops at 1. For r o R the
  // representation is the leaf itself, so o and r are tried and the result is null.
  const Case cases[] = {
      {"main viewer: representation above the face", kMain, {'r', 'o', 'R', 'f'}, 2},
      {"main viewer: no representation on the path", kMain, {'r', 'o', 'f'}, -1},
      {"main viewer: the leaf itself is never the result", kMain, {'r', 'o', 'R'}, -1},
      {"main viewer: a lone representation is never the result", kMain, {'R'}, -1},
      {"main viewer: nearest representation to the leaf", kMain, {'r', 'R', 'o', 'R', 'f'}, 3},
      {"main viewer: representation higher up", kMain, {'r', 'R', 'o', 'f', 'f'}, 1},
      {"other context: the picked face", "Other_CtxId", {'r', 'o', 'R', 'f'}, 3},
      {"other context: the leaf whatever its kind", "Other_CtxId", {'r', 'o', 'R'}, 2},
      {"other context: a one-object path", "Other_CtxId", {'o'}, 0},
      {"context ids are case-sensitive", "mainviewer_ctxid", {'r', 'o', 'R', 'f'}, 3},
  };
  for (const Case& c : cases) {
    std::vector<VOKBaseUnknown*> path;
    VOKBaseUnknown* occurrence = nullptr;
    for (char kind : c.path) {
      switch (kind) {
        case 'r':
          path.push_back(VOKStandalone::StagePLMObject("root"));
          break;
        case 'o':
          occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "part");
          path.push_back(occurrence);
          break;
        case 'R':
          // Attached to the latest occurrence before it on the path, or to none. In r R o R f the
          // first one gets null and the second one the occurrence at index 2.
          path.push_back(VOKStandalone::StageRepOccurrence(occurrence, {}));
          break;
        default:
          path.push_back(VOKStandalone::StagePlainObject());
      }
    }
    ASSERT_TRUE(VOKStandalone::SelectPath(path)) << c.name;
    VOKBaseUnknown_var selected = Stale();
    EXPECT_EQ(VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(VOKString(c.context), selected), S_OK) << c.name;
    // The sign is checked before the cast, because -1 as size_t would be a huge index.
    VOKBaseUnknown* expected = c.expected < 0 ? nullptr : path[static_cast<size_t>(c.expected)];
    EXPECT_EQ(selected.GetPointer(), expected) << c.name;
    selected = static_cast<VOKBaseUnknown*>(nullptr);
    ExpectAllReleased(c.name);
  }
}

// The first path has no representation occurrence and the two later ones do. The call must not go
// on to them: it returns S_OK with a null handle.
TEST_F(VOKPLMMerkatSelection, OnlyTheFirstSelectedElementCounts) {
  VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "part");
  VOKBaseUnknown* first = VOKStandalone::StageRepOccurrence(occurrence, {});
  VOKBaseUnknown* second = VOKStandalone::StageRepOccurrence(occurrence, {});
  ASSERT_TRUE(VOKStandalone::SelectPaths({{occurrence, VOKStandalone::StagePlainObject()},
                                          {second, VOKStandalone::StagePlainObject()},
                                          {first, VOKStandalone::StagePlainObject()}}));
  VOKBaseUnknown_var selected;
  EXPECT_EQ(VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(VOKString(kMain), selected), S_OK);
  EXPECT_TRUE(!selected);  // the first path holds no representation occurrence
}

// The staged product selects its part, and the call returns the same representation occurrence
// that the staging function gave back.
TEST_F(VOKPLMMerkatSelection, TheResultHoldsItsOwnReference) {
  VOKBaseUnknown* rep = VOKStandalone::StageSinglePartProduct(_temp / "part.stp");
  ASSERT_NE(rep, nullptr);
  VOKBaseUnknown_var selected;
  ASSERT_EQ(VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(VOKString(kMain), selected), S_OK);
  ASSERT_EQ(selected.GetPointer(), rep);
  // The product is gone, the handle still holds the object; releasing it ends it.
  long whileStaged = VOKStandalone::LiveObjectCount();
  // Drops the references held by the staged product. The count falls, but the object in the handle
  // has to survive.
  VOKStandalone::ClearProduct();
  EXPECT_LT(VOKStandalone::LiveObjectCount(), whileStaged);
  // Asking for the navigation interface shows that the object still answers and is not merely a
  // leftover address.
  EXPECT_TRUE(!!VOKIPLMNavRepOccurrence_var(selected));
  selected = static_cast<VOKBaseUnknown*>(nullptr);
  // The handle held the last reference, so the count returns to the value the fixture took at the
  // start.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), _liveAtStart);
}

// Runs the services in the order a command would need them: context id, selected element,
// representation occurrence, document, then the shape test and the switch to the editable mode.
// Each step takes the output of an earlier one.
TEST_F(VOKPLMMerkatSelection, SinglePartProductLeadsToItsDocument) {
  const std::string part = _temp / "bracket.stp";
  ASSERT_NE(VOKStandalone::StageSinglePartProduct(part), nullptr);
  ASSERT_EQ(VOKPLMMerkatServices::SetContextID(VOKString(kMain)), S_OK);
  // The id is read back rather than reused, so the search below depends on what SetContextID
  // stored.
  VOKString context;
  VOKPLMMerkatServices::GetContextID(context);

  VOKBaseUnknown_var selected;
  ASSERT_EQ(VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(context, selected), S_OK);
  VOKIPLMNavRepOccurrence_var repOcc;
  ASSERT_EQ(VOKPLMMerkatServices::RetrieveRepOcc(selected, repOcc), S_OK);
  VOKDocument* document = nullptr;
  ASSERT_EQ(VOKPLMMerkatServices::RetrieveDocFromRepOcc(repOcc, document), S_OK);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(std::string(document->GetPath().ConvertToChar()), part);
  unsigned char isShape = 0;
  EXPECT_EQ(VOKPLMMerkatServices::IsA3DShapeOccurrence(repOcc, isShape), S_OK);
  EXPECT_EQ(isShape, 1);
  EXPECT_EQ(VOKPLMMerkatServices::EditRepOcc(repOcc), S_OK);
  EXPECT_EQ(VOKStandalone::LoadModeOf(repOcc), 3);

  // Staging again replaces the product.
  const std::string other = _temp / "other.stl";
  ASSERT_NE(VOKStandalone::StageSinglePartProduct(other), nullptr);
  // The handles and the document pointer are fetched again, since those from before belong to the
  // replaced product. The document is borrowed, so the old pointer must not be used any more.
  ASSERT_EQ(VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(context, selected), S_OK);
  ASSERT_EQ(VOKPLMMerkatServices::RetrieveRepOcc(selected, repOcc), S_OK);
  ASSERT_EQ(VOKPLMMerkatServices::RetrieveDocFromRepOcc(repOcc, document), S_OK);
  EXPECT_EQ(std::string(document->GetPath().ConvertToChar()), other);
}

}  // namespace
