// The standalone product structure, editor and selection, identification and
// load modes, as the host offers them.
#include <gtest/gtest.h>

#include "HostFaults.h"
#include "PLMIRepresentationsLoadModeServices.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKFrmEditor.h"
#include "VOKIAdpPLMIdentificator.h"
#include "VOKILinkableObject.h"
#include "VOKIPLMComponent.h"
#include "VOKIPLMNavEntity.h"
#include "VOKIPLMNavOccurrence.h"
#include "VOKIPLMNavRepInstance.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKIPsiRepRefDataAccess.h"
#include "VOKIPsiRepresentationReference.h"
#include "VOKPLMID.h"

namespace {

// Stages small product structures, selections and load mode services in the host and checks what a
// client gets back through the host's interfaces. The staged state belongs to the process and not
// to the fixture, so each test builds its own and the fixture clears it afterwards. Raw pointers
// from the staging calls are used without a release, while those from out-pointer queries carry a
// reference that the test gives back, through Adopt or Release. Some tests compare the number of
// live objects with the count at the start to see that this balance holds.
class StandaloneProduct : public luutest::HostTest {
 protected:
  // Runs even when an ASSERT ended the test early, so a half-built product does not reach the next
  // test.
  void TearDown() override {
    VOKStandalone::ClearProduct();
    luutest::HostTest::TearDown();
  }
};

/** Which of the navigation interfaces `object` offers, as letters. */
std::string Offered(VOKBaseUnknown* object) {
  // The order of the checks fixes the order of the letters: an object with both the entity and the
  // component interface gives "EC", not "CE". Expected strings have to follow it.
  std::string offered;
  if (!!VOKIPLMNavOccurrence_var(object)) offered += "O";
  if (!!VOKIPLMNavEntity_var(object)) offered += "E";
  if (!!VOKIPLMComponent_var(object)) offered += "C";
  if (!!VOKIPLMNavRepOccurrence_var(object)) offered += "R";
  if (!!VOKIPLMNavRepInstance_var(object)) offered += "I";
  if (!!VOKIPsiRepresentationReference_var(object)) offered += "P";
  if (!!VOKIPsiRepRefDataAccess_var(object)) offered += "D";
  if (!!VOKILinkableObject_var(object)) offered += "L";
  return offered;
}

/** Takes over the reference an out-pointer query handed out. */
VOKBaseUnknown_var Adopt(VOKBaseUnknown* handedOut) {
  // The smart pointer must take its own reference before the handed-out one is released. The other
  // way round, an object whose last reference was the handed-out one would be gone before it is
  // held. Null gives an empty holder and no release.
  VOKBaseUnknown_var held(handedOut);
  if (handedOut) handedOut->Release();
  return held;
}

// Starts at the representation occurrence and follows it to its instance, its reference and the
// loaded data, then asks each of them for all eight interfaces, so that one too many fails the
// test as well as one missing.
TEST_F(StandaloneProduct, EachRoleOffersExactlyItsInterfaces) {
  VOKStandalone::StagedRepresentation part;
  part.partPath = _temp / "bolt.stp";
  VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "id-bolt");
  VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(occurrence, part);
  ASSERT_TRUE(occurrence && rep);

  VOKIPLMNavRepOccurrence_var repOcc(rep);
  VOKBaseUnknown* instance = nullptr;
  ASSERT_EQ(repOcc->GetRepInstance(instance), S_OK);
  // The raw pointer stays in use below. The named holder keeps its object alive until the end of
  // the test, so the result of Adopt must not be dropped.
  VOKBaseUnknown_var heldInstance = Adopt(instance);
  VOKBaseUnknown* reference = nullptr;
  ASSERT_EQ(repOcc->GetRepReference(reference), S_OK);
  VOKBaseUnknown_var heldReference = Adopt(reference);
  VOKBaseUnknown* data = nullptr;
  ASSERT_EQ(VOKIPsiRepRefDataAccess_var(reference)->GetLoadedData(data), S_OK);
  VOKBaseUnknown_var heldData = Adopt(data);

  EXPECT_EQ(Offered(occurrence), "O");
  // The attributes and the identification are not on the occurrence itself, which offers "O"
  // alone, but on the PLM object behind it.
  EXPECT_EQ(Offered(VOKStandalone::PLMObjectOf(occurrence)), "EC");
  EXPECT_EQ(Offered(rep), "R");
  EXPECT_EQ(Offered(instance), "I");
  EXPECT_EQ(Offered(reference), "PD");
  EXPECT_EQ(Offered(data), "L");
  // The counter-check for the letters: an object without a role yields none of them.
  EXPECT_EQ(Offered(VOKStandalone::StagePlainObject()), "");

  // The second interface is an extension of the same object: same count, same identity.
  VOKIPLMComponent_var component(VOKStandalone::PLMObjectOf(occurrence));
  EXPECT_EQ(component->IsEqual(VOKStandalone::PLMObjectOf(occurrence)), 1);
  EXPECT_STREQ(component->IsA(), "VOKStandaloneEComponent");
  // Asking from the extension finds the entity interface again, so it does not matter which of the
  // two a client holds.
  EXPECT_EQ(Offered(component), "EC");

  // The instance and the occurrence lead to one reference.
  VOKBaseUnknown* viaInstance = nullptr;
  ASSERT_EQ(VOKIPLMNavRepInstance_var(instance)->GetRepReference(viaInstance), S_OK);
  VOKBaseUnknown_var heldViaInstance = Adopt(viaInstance);
  // Compares addresses: the second way must give the same object, not an equal copy. It still
  // hands out a reference of its own, which the holder above gives back.
  EXPECT_EQ(viaInstance, reference);

  VOKILinkableObject_var linkable(data);
  ASSERT_NE(linkable->GetDocument(), nullptr);
  EXPECT_EQ(std::string(linkable->GetDocument()->GetPath().ConvertToChar()), _temp / "bolt.stp");
}

TEST_F(StandaloneProduct, InterfacesAreFoundByName) {
  VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(nullptr, {});
  void* found = nullptr;
  ASSERT_EQ(rep->QueryInterface("VOKIPLMNavRepOccurrence", &found), S_OK);
  // Has to hold before the cast below, which turns the untyped pointer straight into the base
  // type. A successful query adds a reference, hence the release.
  ASSERT_EQ(found, rep);
  static_cast<VOKBaseUnknown*>(found)->Release();
  EXPECT_EQ(rep->QueryInterface("VOKIPLMNavOccurrence", &found), E_NOINTERFACE);
  // The pointer still had the address from the first query, so null here shows that a failed query
  // overwrites it.
  EXPECT_EQ(found, nullptr);
}

TEST_F(StandaloneProduct, OccurrenceListsItsRepresentationsAsNewReferences) {
  VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "id");
  VOKBaseUnknown* first = VOKStandalone::StageRepOccurrence(occurrence, {});
  VOKBaseUnknown* second = VOKStandalone::StageRepOccurrence(occurrence, {});
  // Taken after staging, so that the comparison after the block sees only what listing the
  // occurrences left behind.
  long staged = VOKStandalone::LiveObjectCount();
  {
    VOKListPtrVOKIPLMNavRepOccurrence list;
    ASSERT_EQ(VOKIPLMNavOccurrence_var(occurrence)->ListRepOccurrences(list), S_OK);
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(static_cast<VOKBaseUnknown*>(list[1]), first);
    EXPECT_EQ(static_cast<VOKBaseUnknown*>(list[2]), second);
    // Each entry carries a reference that the caller must release. The list counts from 1, so the
    // last index is Size() itself.
    for (int i = 1; i <= list.Size(); ++i) list[i]->Release();
  }
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), staged);
  VOKStandalone::ClearProduct();
  // The check that would notice a missed release: while the product is staged its objects live
  // anyway, but after clearing, a reference left over would keep one of them alive.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), _liveAtStart);
}

// Values follow the order of the names asked for, not the staged order, and an unknown name adds
// nothing, not even an empty entry. Here V_name gives values 1 and 2, V_absent none and V_usage
// value 3, so a position in the result does not tell which name it belongs to.
TEST_F(StandaloneProduct, EntityGivesEveryValueOfTheNamedAttributes) {
  VOKBaseUnknown* entity = VOKStandalone::StagePLMObject("id", {{"V_usage", {"3DPart"}}, {"V_name", {"a", "b"}}});
  VOKIPLMNavEntity_var nav(entity);
  VOKListValVOKUnicodeString names;
  names.Append(VOKUnicodeString("V_name"));
  names.Append(VOKUnicodeString("V_absent"));
  names.Append(VOKUnicodeString("V_usage"));
  VOKListValVOKUnicodeString values;
  ASSERT_EQ(nav->GetAttributesValues(names, values), S_OK);
  ASSERT_EQ(values.Size(), 3);
  EXPECT_TRUE(values[1] == "a");
  EXPECT_TRUE(values[2] == "b");
  EXPECT_TRUE(values[3] == "3DPart");
}

// Converts an identificator into an id, then makes the conversion fail in two ways, with no
// identificator and with one that cannot be converted. The id must keep its earlier value both
// times.
TEST_F(StandaloneProduct, PLMIDComesFromTheIdentificator) {
  VOKBaseUnknown* entity = VOKStandalone::StagePLMObject("5F3A-0001");
  VOKIAdpPLMIdentificator* identificator = nullptr;
  ASSERT_EQ(VOKIPLMComponent_var(entity)->GetAdpIdentificator(identificator), S_OK);
  ASSERT_NE(identificator, nullptr);
  VOKPLMID id;
  EXPECT_EQ(id.Size(), 0);
  ASSERT_EQ(VOKPLMID::GetPLMIDFromAdpIdentificator(identificator, id), S_OK);
  EXPECT_EQ(id, VOKPLMID("5F3A-0001"));
  EXPECT_EQ(id.Size(), 9);
  EXPECT_TRUE(id.ToText() == "5F3A-0001");
  // Given back here because the same variable receives another identificator further down.
  identificator->Release();
  EXPECT_EQ(VOKPLMID::GetPLMIDFromAdpIdentificator(nullptr, id), E_FAIL);
  EXPECT_EQ(id, VOKPLMID("5F3A-0001"));

  // A failed conversion leaves the id as it was.
  VOKBaseUnknown* faulty = luutest::Faulty(entity, luutest::ProductFault::IdentificatorNotConvertible);
  ASSERT_NE(faulty, nullptr);
  // Getting the identificator still succeeds on the faulty object; only the conversion fails. It
  // is therefore a reference to release like the first.
  ASSERT_EQ(VOKIPLMComponent_var(faulty)->GetAdpIdentificator(identificator), S_OK);
  EXPECT_EQ(VOKPLMID::GetPLMIDFromAdpIdentificator(identificator, id), E_FAIL);
  EXPECT_EQ(id, VOKPLMID("5F3A-0001"));
  identificator->Release();
}

TEST_F(StandaloneProduct, PathIsWalkedFromTheLeafTowardTheRoot) {
  VOKBaseUnknown* root = VOKStandalone::StagePlainObject();
  VOKBaseUnknown* middle = VOKStandalone::StagePlainObject();
  VOKBaseUnknown* leaf = VOKStandalone::StagePlainObject();
  // The path is given root first, the reverse of the order in which it is read back.
  ASSERT_TRUE(VOKStandalone::SelectPath({root, middle, leaf}));
  VOKFrmEditor* editor = VOKFrmEditor::GetCurrentEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->GetCSO(), nullptr);
  // The selection counts paths, not the objects on them: three objects selected as one path make
  // one element.
  EXPECT_EQ(editor->GetCSO()->GetSize(), 1);
  // Positions start at 1, so with one element both 0 and 2 are out of range and give null.
  EXPECT_EQ(editor->GetCSO()->GetElement(0), nullptr);
  EXPECT_EQ(editor->GetCSO()->GetElement(2), nullptr);
  VOKPathElement* path = editor->GetCSO()->GetElement(1);
  ASSERT_NE(path, nullptr);
  for (int round = 0; round < 2; ++round) {  // the walk starts again each time
    path->InitToLeafElement();
    EXPECT_EQ(path->NextFatherElement(), leaf);
    EXPECT_EQ(path->NextFatherElement(), middle);
    EXPECT_EQ(path->NextFatherElement(), root);
    EXPECT_EQ(path->NextFatherElement(), nullptr);
    // Past the root the walk stays at its end and does not start over by itself; only
    // InitToLeafElement does that.
    EXPECT_EQ(path->NextFatherElement(), nullptr);
  }
}

// Goes through the states a client has to tell apart: no editor, an editor with an empty
// selection, a selection whose one element is null, and an editor without any selection object.
TEST_F(StandaloneProduct, EditorAndSelectionCanBeStagedAway) {
  EXPECT_EQ(VOKFrmEditor::GetCurrentEditor(), nullptr);  // nothing staged: no editor

  VOKStandalone::SelectNothing();
  ASSERT_NE(VOKFrmEditor::GetCurrentEditor(), nullptr);
  ASSERT_NE(VOKFrmEditor::GetCurrentEditor()->GetCSO(), nullptr);
  EXPECT_EQ(VOKFrmEditor::GetCurrentEditor()->GetCSO()->GetSize(), 0);

  VOKStandalone::SelectNullElement();
  // A size of 1 does not promise an element: the null at position 1 looks just like an index out
  // of range, so a client must check the pointer as well.
  EXPECT_EQ(VOKFrmEditor::GetCurrentEditor()->GetCSO()->GetSize(), 1);
  EXPECT_EQ(VOKFrmEditor::GetCurrentEditor()->GetCSO()->GetElement(1), nullptr);

  VOKStandalone::RemoveSelection();
  ASSERT_NE(VOKFrmEditor::GetCurrentEditor(), nullptr);
  EXPECT_EQ(VOKFrmEditor::GetCurrentEditor()->GetCSO(), nullptr);

  VOKStandalone::RemoveEditor();
  EXPECT_EQ(VOKFrmEditor::GetCurrentEditor(), nullptr);
}

TEST_F(StandaloneProduct, LoadModeChangesAllOrNothing) {
  VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(nullptr, {});
  VOKBaseUnknown* plain = VOKStandalone::StagePlainObject();
  EXPECT_EQ(VOKStandalone::LoadModeOf(rep), PLMLoadModeVisualization);
  // An object that has no load mode answers -1, which keeps it apart from the modes compared here.
  EXPECT_EQ(VOKStandalone::LoadModeOf(plain), -1);

  PLMIRepresentationsLoadModeServices* service = nullptr;
  ASSERT_EQ(VOKGetPLMLoadModeServices(service), S_OK);
  ASSERT_NE(service, nullptr);
  VOKListValVOKBaseUnknown_var mixed;
  // The representation goes first on purpose. A service that changed objects one by one would
  // already have switched it before meeting the plain object, and the check after the call would
  // show it.
  mixed.Append(VOKBaseUnknown_var(rep));
  mixed.Append(VOKBaseUnknown_var(plain));
  EXPECT_EQ(service->ChangeLoadMode(mixed, PLMLoadModeEditable), E_FAIL);
  EXPECT_EQ(VOKStandalone::LoadModeOf(rep), PLMLoadModeVisualization);

  VOKListValVOKBaseUnknown_var reps;
  reps.Append(VOKBaseUnknown_var(rep));
  // The same list is accepted on the next line, so it is the mode 9 that is refused here and not
  // the object.
  EXPECT_EQ(service->ChangeLoadMode(reps, 9), E_FAIL);
  EXPECT_EQ(service->ChangeLoadMode(reps, PLMLoadModeEditable), S_OK);
  EXPECT_EQ(VOKStandalone::LoadModeOf(rep), PLMLoadModeEditable);
  service->Release();
}

TEST_F(StandaloneProduct, LoadModeServiceStages) {
  using Stage = luutest::LoadModeServicesStage;
  // The result and the pointer are expected separately because neither follows from the other:
  // FailsWithService hands out a service along with E_FAIL, and GivesNull reports S_OK with none.
  struct Case {
    Stage stage;
    HRESULT expected;
    bool handsOut;
  };
  const Case cases[] = {{Stage::Available, S_OK, true},
                        {Stage::Fails, E_FAIL, false},
                        {Stage::FailsWithService, E_FAIL, true},
                        {Stage::GivesNull, S_OK, false},
                        {Stage::ChangeFails, S_OK, true}};
  for (const Case& c : cases) {
    luutest::StageLoadModeServices(c.stage);
    PLMIRepresentationsLoadModeServices* service = nullptr;
    EXPECT_EQ(VOKGetPLMLoadModeServices(service), c.expected) << static_cast<int>(c.stage);
    EXPECT_EQ(service != nullptr, c.handsOut) << static_cast<int>(c.stage);
    // Decided by the pointer and not by the result, since a failed call may have handed out a
    // reference too.
    if (service) service->Release();
  }
  luutest::ClearFaults();  // the host's own service again
  PLMIRepresentationsLoadModeServices* service = nullptr;
  EXPECT_EQ(VOKGetPLMLoadModeServices(service), S_OK);
  ASSERT_NE(service, nullptr);
  service->Release();
}

// Faulty gives null when the fault does not fit the object or anything reached from it. The first
// half checks which pairs are accepted, the second that the fault shows at the right place on the
// way and nowhere before.
TEST_F(StandaloneProduct, FaultsApplyToTheirKindOfObjectAndWhatReachesOne) {
  using F = luutest::ProductFault;
  VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({}, "id");
  VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(occurrence, {});
  VOKBaseUnknown* plain = VOKStandalone::StagePlainObject();
  EXPECT_NE(luutest::Faulty(occurrence, F::RelatedObjectAbsent), nullptr);
  EXPECT_EQ(luutest::Faulty(rep, F::RelatedObjectAbsent), nullptr);
  // Faults are reached downwards only: the PLM object does not take one that belongs to its
  // occurrence.
  EXPECT_EQ(luutest::Faulty(VOKStandalone::PLMObjectOf(occurrence), F::RepOccurrencesQueryFails), nullptr);
  EXPECT_NE(luutest::Faulty(VOKStandalone::PLMObjectOf(occurrence), F::AttributeQueryFails), nullptr);
  // Accepted although the type is asked of the reference, because the representation occurrence
  // leads there.
  EXPECT_NE(luutest::Faulty(rep, F::TypeQueryFails), nullptr);
  EXPECT_EQ(luutest::Faulty(rep, F::LoadedDataWithoutDocument), nullptr);  // nothing loaded
  EXPECT_EQ(luutest::Faulty(plain, F::TypeQueryFails), nullptr);
  EXPECT_EQ(luutest::Faulty(nullptr, F::TypeQueryFails), nullptr);
  // A null occurrence is allowed, as other tests here use it, but an object that is no occurrence
  // is refused.
  EXPECT_EQ(VOKStandalone::StageRepOccurrence(plain, {}), nullptr);  // no occurrence to hold it

  // Through an occurrence, its PLM object's query: the occurrence's own answer as staged, the
  // object it hands out a stand-in that fails, offering what the staged object offers.
  VOKBaseUnknown* faulty = luutest::Faulty(occurrence, F::AttributeQueryFails);
  ASSERT_NE(faulty, nullptr);
  EXPECT_EQ(Offered(faulty), "O");
  VOKBaseUnknown* related = nullptr;
  ASSERT_EQ(VOKIPLMNavOccurrence_var(faulty)->GetRelatedObject(related), S_OK);
  ASSERT_NE(related, nullptr);
  EXPECT_EQ(Offered(related), Offered(VOKStandalone::PLMObjectOf(occurrence)));
  VOKListValVOKUnicodeString names, values;
  names.Append(VOKUnicodeString("V_usage"));
  EXPECT_EQ(VOKIPLMNavEntity_var(related)->GetAttributesValues(names, values), E_FAIL);
  EXPECT_EQ(VOKIPLMNavEntity_var(VOKStandalone::PLMObjectOf(occurrence))->GetAttributesValues(names, values), S_OK);
  related->Release();
  // Through a representation occurrence, its reference's, reached from the occurrence and its
  // instance alike.
  faulty = luutest::Faulty(rep, F::TypeQueryFails);
  ASSERT_NE(faulty, nullptr);
  EXPECT_EQ(Offered(faulty), Offered(rep));
  VOKBaseUnknown* reference = nullptr;
  ASSERT_EQ(VOKIPLMNavRepOccurrence_var(faulty)->GetRepReference(reference), S_OK);
  VOKBaseUnknown* instance = nullptr;
  ASSERT_EQ(VOKIPLMNavRepOccurrence_var(faulty)->GetRepInstance(instance), S_OK);
  VOKBaseUnknown* instanceReference = nullptr;
  ASSERT_EQ(VOKIPLMNavRepInstance_var(instance)->GetRepReference(instanceReference), S_OK);
  // Both pointers came from out-pointer queries, so each has its own reference and is released in
  // its round, even if they should point to one object.
  for (VOKBaseUnknown* object : {reference, instanceReference}) {
    EXPECT_EQ(Offered(object), "PD");
    VOKUnicodeString type;
    EXPECT_EQ(VOKIPsiRepresentationReference_var(object)->GetRepType(type), E_FAIL);
    object->Release();
  }
  instance->Release();
}

TEST_F(StandaloneProduct, ClearProductReleasesEverything) {
  VOKBaseUnknown* rep = VOKStandalone::StageSinglePartProduct(_temp / "part.stp");
  ASSERT_NE(rep, nullptr);
  // Without this the final comparison would also pass if staging had created nothing or the count
  // never moved.
  EXPECT_GT(VOKStandalone::LiveObjectCount(), _liveAtStart);
  ASSERT_NE(VOKFrmEditor::GetCurrentEditor(), nullptr);
  VOKStandalone::ClearProduct();
  // Staging the single part also brought up an editor, and clearing the product takes that away
  // together with the objects.
  EXPECT_EQ(VOKFrmEditor::GetCurrentEditor(), nullptr);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), _liveAtStart);
}

}  // namespace
