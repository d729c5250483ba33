// Services on occurrences and representation occurrences: representation,
// document, PLM id, the 3D part and 3D shape tests, and the editable load mode.
#include <functional>
#include <string>
#include <vector>

#include "HostFaults.h"
#include "MerkatProductTest.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKPLMMerkatServices.h"

namespace {

using F = luutest::ProductFault;

class VOKPLMMerkatOccurrences : public MerkatProductTest {
 protected:
  static VOKStandalone::StagedRepresentation Part(const std::string& path, unsigned char shape = 1,
                                                  const std::string& type = "VOKPart") {
    VOKStandalone::StagedRepresentation representation;
    representation.typeName = type;
    representation.shapeByte = shape;
    representation.partPath = path;
    return representation;
  }
  /** A stand-in of `object` with `fault` (kept until the scenario ends). */
  static VOKBaseUnknown* Fault(VOKBaseUnknown* object, F fault) {
    VOKBaseUnknown* faulty = luutest::Faulty(object, fault);
    EXPECT_NE(faulty, nullptr) << static_cast<int>(fault);
    return faulty;
  }
};

// ---- RetrieveRepOcc ----

TEST_F(VOKPLMMerkatOccurrences, RepOccOfARepresentationOccurrenceIsItself) {
  VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "id");
  VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(occurrence, Part(_temp / "p.stp"));
  VOKBaseUnknown_var object(rep);
  VOKIPLMNavRepOccurrence_var repOcc;
  EXPECT_EQ(VOKPLMMerkatServices::RetrieveRepOcc(object, repOcc), S_OK);
  // Compares addresses: the handle must refer to the very object passed in.
  EXPECT_EQ(repOcc.GetPointer(), rep);
}

// Three representations are staged in the order a, b, c, and the answer must be the object staged
// for a.
TEST_F(VOKPLMMerkatOccurrences, RepOccOfAnOccurrenceIsItsFirstRepresentation) {
  VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "id");
  VOKBaseUnknown* first = VOKStandalone::StageRepOccurrence(occurrence, Part(_temp / "a.stp"));
  VOKStandalone::StageRepOccurrence(occurrence, Part(_temp / "b.stp"));
  VOKStandalone::StageRepOccurrence(occurrence, Part(_temp / "c.stp"));
  VOKBaseUnknown_var object(occurrence);
  VOKIPLMNavRepOccurrence_var repOcc;
  EXPECT_EQ(VOKPLMMerkatServices::RetrieveRepOcc(object, repOcc), S_OK);
  EXPECT_EQ(repOcc.GetPointer(), first);
  // The test's own handles are emptied first, because the objects they hold would otherwise still
  // be alive at the release check.
  object = static_cast<VOKBaseUnknown*>(nullptr);
  repOcc = static_cast<VOKBaseUnknown*>(nullptr);
  ExpectAllReleased("occurrence with three representations");  // the ignored entries too
}

TEST_F(VOKPLMMerkatOccurrences, RepOccFailuresLeaveItNull) {
  struct Case {
    const char* name;
    std::function<VOKBaseUnknown*()> stage;
  };
  const Case cases[] = {
      {"object of no navigation kind", [] { return VOKStandalone::StagePlainObject(); }},
      {"PLM object", [] { return VOKStandalone::StagePLMObject("id"); }},
      {"occurrence without representation", [] { return VOKStandalone::StageOccurrence({"3DPart"}, "id"); }},
      {"query fails",
       [] {
         VOKBaseUnknown* o = VOKStandalone::StageOccurrence({"3DPart"}, "id");
         VOKStandalone::StageRepOccurrence(o, {});
         return luutest::Faulty(o, F::RepOccurrencesQueryFails);
       }},
      {"query fails after filling the list",
       [] {
         VOKBaseUnknown* o = VOKStandalone::StageOccurrence({"3DPart"}, "id");
         VOKStandalone::StageRepOccurrence(o, {});
         VOKStandalone::StageRepOccurrence(o, {});
         return luutest::Faulty(o, F::RepOccurrencesQueryFailsWithEntries);
       }},
      {"first entry null, others ignored",
       [] {
         VOKBaseUnknown* o = VOKStandalone::StageOccurrence({"3DPart"}, "id");
         VOKStandalone::StageRepOccurrence(o, {});
         return luutest::Faulty(o, F::RepOccurrencesNullFirstEntry);
       }},
  };
  for (const Case& c : cases) {
    VOKBaseUnknown_var object(c.stage());
    VOKIPLMNavRepOccurrence_var repOcc(VOKStandalone::StageRepOccurrence(nullptr, {}));
    ASSERT_TRUE(!!repOcc);
    EXPECT_EQ(VOKPLMMerkatServices::RetrieveRepOcc(object, repOcc), E_FAIL) << c.name;
    EXPECT_TRUE(!repOcc) << c.name;
    object = static_cast<VOKBaseUnknown*>(nullptr);
    ExpectAllReleased(c.name);
  }
}

// With a null object the call fails before it touches the output. A caller must therefore look at
// the result: after E_FAIL the handle may still hold an earlier object.
TEST_F(VOKPLMMerkatOccurrences, RepOccOfANullObjectLeavesItUnchanged) {
  VOKBaseUnknown* earlier = VOKStandalone::StageRepOccurrence(nullptr, {});
  VOKIPLMNavRepOccurrence_var repOcc(earlier);
  VOKBaseUnknown_var object;
  EXPECT_EQ(VOKPLMMerkatServices::RetrieveRepOcc(object, repOcc), E_FAIL);
  EXPECT_EQ(repOcc.GetPointer(), earlier);
}

// ---- RetrieveDocFromRepOcc ----

TEST_F(VOKPLMMerkatOccurrences, DocumentOfTheRepresentation) {
  struct Case {
    const char* name;
    bool loaded;
    std::vector<F> faults;
    HRESULT expected;
  };
  const Case cases[] = {
      {"loaded part", true, {}, S_OK},
      {"reference query fails but hands out the reference (code not tested)",
       true,
       {F::RepReferenceQueryFailsWithObject},
       S_OK},
      {"data query fails but hands out the data (code not tested)", true, {F::LoadedDataQueryFailsWithObject}, S_OK},
      {"no reference", true, {F::RepReferenceAbsent}, E_FAIL},
      {"reference without data access", true, {F::RepReferenceForeign}, E_FAIL},
      {"nothing loaded", false, {}, E_FAIL},
      {"data not linkable", true, {F::LoadedDataForeign}, E_FAIL},
      {"data without document", true, {F::LoadedDataWithoutDocument}, E_FAIL},
  };
  for (const Case& c : cases) {
    const std::string path = _temp / "part.stp";
    VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "id");
    VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(occurrence, Part(c.loaded ? path : ""));
    for (F fault : c.faults) rep = Fault(rep, fault);
    VOKIPLMNavRepOccurrence_var repOcc(rep);
    VOKDocument* document = reinterpret_cast<VOKDocument*>(&repOcc);  // must be overwritten
    EXPECT_EQ(VOKPLMMerkatServices::RetrieveDocFromRepOcc(repOcc, document), c.expected) << c.name;
    if (c.expected == S_OK) {
      ASSERT_NE(document, nullptr) << c.name;
      EXPECT_EQ(std::string(document->GetPath().ConvertToChar()), path) << c.name;
    } else {
      EXPECT_EQ(document, nullptr) << c.name;
    }
    repOcc = static_cast<VOKBaseUnknown*>(nullptr);
    ExpectAllReleased(c.name);
  }
}

// A null representation clears the document pointer, whereas RetrieveRepOcc leaves its output
// alone when given a null object.
TEST_F(VOKPLMMerkatOccurrences, DocumentOfANullRepresentation) {
  VOKIPLMNavRepOccurrence_var repOcc;
  VOKDocument* document = reinterpret_cast<VOKDocument*>(&repOcc);
  EXPECT_EQ(VOKPLMMerkatServices::RetrieveDocFromRepOcc(repOcc, document), E_FAIL);
  EXPECT_EQ(document, nullptr);
}

// The caller gets a borrowed pointer: it has no reference to give back, and must not use the
// document after the last other holder has gone.
TEST_F(VOKPLMMerkatOccurrences, DocumentIsNotANewReference) {
  VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(nullptr, Part(_temp / "part.stp"));
  VOKIPLMNavRepOccurrence_var repOcc(rep);
  VOKDocument* document = nullptr;
  ASSERT_EQ(VOKPLMMerkatServices::RetrieveDocFromRepOcc(repOcc, document), S_OK);
  ASSERT_NE(document, nullptr);
  // AddRef returns the count after adding, so one less is the count before it, and the Release
  // below restores that. With 2 references held, AddRef returns 3 and held becomes 2.
  const ULONG held = document->AddRef() - 1;
  document->Release();
  // If each call kept a reference, these three would raise a count of 2 to 5 and the comparison
  // below would fail.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(VOKPLMMerkatServices::RetrieveDocFromRepOcc(repOcc, document), S_OK);
  EXPECT_EQ(document->AddRef() - 1, held);  // no call added a reference of its own
  document->Release();
}

// ---- RetrieveVOKPLMID ----

TEST_F(VOKPLMMerkatOccurrences, PLMIDOfAComponent) {
  // The id is read from the PLM object behind the occurrence. The occurrence itself is refused, as
  // the failure cases of the next test show.
  VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "4B1D-77E0-0001");
  VOKPLMID id("earlier");
  EXPECT_EQ(VOKPLMMerkatServices::RetrieveVOKPLMID(VOKStandalone::PLMObjectOf(occurrence), id), S_OK);
  EXPECT_EQ(id, VOKPLMID("4B1D-77E0-0001"));
  EXPECT_EQ(VOKPLMMerkatServices::RetrieveVOKPLMID(VOKStandalone::StagePLMObject("root-1"), id), S_OK);
  EXPECT_EQ(id, VOKPLMID("root-1"));
}

TEST_F(VOKPLMMerkatOccurrences, PLMIDFailuresKeepTheEarlierId) {
  struct Case {
    const char* name;
    std::function<VOKBaseUnknown*()> stage;
  };
  const auto faulty = [](F fault) {
    return [fault] { return luutest::Faulty(VOKStandalone::StagePLMObject("id-1"), fault); };
  };
  const Case cases[] = {
      {"null object", [] { return nullptr; }},
      {"occurrence: no PLM component", [] { return VOKStandalone::StageOccurrence({"3DPart"}, "id-1"); }},
      {"representation occurrence", [] { return VOKStandalone::StageRepOccurrence(nullptr, {}); }},
      {"plain object", [] { return VOKStandalone::StagePlainObject(); }},
      {"identificator query fails", faulty(F::IdentificatorQueryFails)},
      {"identificator query fails, hands out one", faulty(F::IdentificatorQueryFailsWithObject)},
      {"no identificator", faulty(F::IdentificatorAbsent)},
      {"identificator not convertible", faulty(F::IdentificatorNotConvertible)},
  };
  for (const Case& c : cases) {
    VOKPLMID id("earlier");
    EXPECT_EQ(VOKPLMMerkatServices::RetrieveVOKPLMID(VOKBaseUnknown_var(c.stage()), id), E_FAIL) << c.name;
    EXPECT_EQ(id, VOKPLMID("earlier")) << c.name;
    ExpectAllReleased(c.name);
  }
}

// This failure does change the output: the empty id is written before the call returns E_FAIL, so
// the size is 0 and "earlier" is lost. A caller that needs its old id after a failure has to keep
// a copy.
TEST_F(VOKPLMMerkatOccurrences, EmptyPLMIDFailsWithWhatTheConversionWrote) {
  VOKPLMID id("earlier");
  EXPECT_EQ(VOKPLMMerkatServices::RetrieveVOKPLMID(VOKStandalone::StagePLMObject(""), id), E_FAIL);
  EXPECT_EQ(id.Size(), 0);
}

// ---- IsA3DPartOccurrence ----

TEST_F(VOKPLMMerkatOccurrences, PartOnlyForASingleUsage3DPart) {
  struct Case {
    std::vector<std::string> usage;
    unsigned char expected;
  };
  // The answer is 1 for exactly one usage value that equals 3DPart character for character. Twice
  // 3DPart fails on the count, and "3DPart " with its trailing space fails on the comparison. A
  // negative answer is still an answer, so the result stays S_OK.
  const Case cases[] = {
      {{"3DPart"}, 1}, {{"3DShape"}, 0}, {{"3DPart", "3DPart"}, 0}, {{"3DPart", "Other"}, 0},
      {{}, 0},         {{""}, 0},        {{"3dpart"}, 0},           {{"3DPart "}, 0},
  };
  for (const Case& c : cases) {
    std::string name;
    // Brackets keep the labels apart: {"3DPart", "Other"} reads [3DPart][Other], one empty value
    // reads [], and an empty list gives an empty label.
    for (const std::string& u : c.usage) name += "[" + u + "]";
    VOKBaseUnknown_var occurrence(VOKStandalone::StageOccurrence(c.usage, "id"));
    // 7 is neither answer, so a flag that was not written fails the check for 0 as well as for 1.
    unsigned char isPart = 7;
    EXPECT_EQ(VOKPLMMerkatServices::IsA3DPartOccurrence(occurrence, isPart), S_OK) << name;
    EXPECT_EQ(isPart, c.expected) << name;
    occurrence = static_cast<VOKBaseUnknown*>(nullptr);
    ExpectAllReleased(name);
  }
}

TEST_F(VOKPLMMerkatOccurrences, PartFailures) {
  struct Case {
    const char* name;
    std::function<VOKBaseUnknown*()> stage;
  };
  const auto faulty = [](F fault) {
    return [fault] { return luutest::Faulty(VOKStandalone::StageOccurrence({"3DPart"}, "id"), fault); };
  };
  const Case cases[] = {
      {"null object", [] { return nullptr; }},
      {"representation occurrence", [] { return VOKStandalone::StageRepOccurrence(nullptr, {}); }},
      {"PLM object",
       [] {
         return VOKStandalone::StagePLMObject("id", {{"V_usage", {"3DPart"}}});
       }},
      {"related object query fails", faulty(F::RelatedObjectQueryFails)},
      {"related object query fails, hands out one", faulty(F::RelatedObjectQueryFailsWithObject)},
      {"no related object", faulty(F::RelatedObjectAbsent)},
      {"related object is no entity", faulty(F::RelatedObjectForeign)},
      {"attribute query fails",
       [] {
         // Through the occurrence, its PLM object's query.
         return luutest::Faulty(VOKStandalone::StageOccurrence({"3DPart"}, "id"), F::AttributeQueryFails);
       }},
  };
  for (const Case& c : cases) {
    VOKBaseUnknown_var object(c.stage());
    unsigned char isPart = 1;
    EXPECT_EQ(VOKPLMMerkatServices::IsA3DPartOccurrence(object, isPart), E_FAIL) << c.name;
    EXPECT_EQ(isPart, 0) << c.name;
    object = static_cast<VOKBaseUnknown*>(nullptr);
    ExpectAllReleased(c.name);
  }
}

// ---- IsA3DShapeOccurrence ----

TEST_F(VOKPLMMerkatOccurrences, ShapeAnswers) {
  struct Case {
    const char* name;
    std::string type;
    unsigned char shapeByte;
    std::vector<F> faults;
    HRESULT expected;
    unsigned char isShape;
  };
  const Case cases[] = {
      {"3D shape part", "VOKPart", 1, {}, S_OK, 1},
      {"part, not a 3D shape", "VOKPart", 0, {}, S_OK, 0},
      {"the host's byte is passed on unchanged", "VOKPart", 7, {}, S_OK, 7},
      {"other type name", "VOKDrawing", 1, {}, S_OK, 0},
      {"type names are case-sensitive", "vokpart", 1, {}, S_OK, 0},
      {"instance query fails", "VOKPart", 1, {F::RepInstanceQueryFails}, E_FAIL, 0},
      {"instance query fails, hands out one", "VOKPart", 1, {F::RepInstanceQueryFailsWithObject}, E_FAIL, 0},
      {"no instance", "VOKPart", 1, {F::RepInstanceAbsent}, E_FAIL, 0},
      {"instance of the wrong kind", "VOKPart", 1, {F::RepInstanceForeign}, E_FAIL, 0},
      {"reference query fails", "VOKPart", 1, {F::InstanceReferenceQueryFails}, S_OK, 0},
      {"reference query fails, hands out one", "VOKPart", 1, {F::InstanceReferenceQueryFailsWithObject}, S_OK, 0},
      {"no reference", "VOKPart", 1, {F::InstanceReferenceAbsent}, S_OK, 0},
      {"reference of the wrong kind", "VOKPart", 1, {F::InstanceReferenceForeign}, S_OK, 0},
      {"type query fails", "VOKPart", 1, {F::TypeQueryFails}, S_OK, 0},
  };
  for (const Case& c : cases) {
    VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(nullptr, Part(_temp / "p.stp", c.shapeByte, c.type));
    for (F fault : c.faults) rep = Fault(rep, fault);
    unsigned char isShape = 9;
    EXPECT_EQ(VOKPLMMerkatServices::IsA3DShapeOccurrence(VOKBaseUnknown_var(rep), isShape), c.expected) << c.name;
    EXPECT_EQ(isShape, c.isShape) << c.name;
    ExpectAllReleased(c.name);
  }
}

// An occurrence is refused even though it has a representation: this service does not step down
// from the occurrence as RetrieveRepOcc does.
TEST_F(VOKPLMMerkatOccurrences, ShapeOfWhatIsNoRepresentation) {
  VOKBaseUnknown* occurrence = VOKStandalone::StageOccurrence({"3DPart"}, "id");
  VOKStandalone::StageRepOccurrence(occurrence, Part(_temp / "p.stp"));
  for (VOKBaseUnknown* object : {static_cast<VOKBaseUnknown*>(nullptr), occurrence,
                                 VOKStandalone::PLMObjectOf(occurrence), VOKStandalone::StagePlainObject()}) {
    // Set again for each object, so that a 0 left by one call cannot pass for the answer of the
    // next.
    unsigned char isShape = 1;
    EXPECT_EQ(VOKPLMMerkatServices::IsA3DShapeOccurrence(VOKBaseUnknown_var(object), isShape), E_FAIL);
    EXPECT_EQ(isShape, 0);
  }
}

// ---- EditRepOcc ----

TEST_F(VOKPLMMerkatOccurrences, EditSwitchesToTheEditableMode) {
  VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(nullptr, Part(_temp / "p.stp"));
  VOKBaseUnknown* other = VOKStandalone::StageRepOccurrence(nullptr, Part(_temp / "q.stp"));
  VOKIPLMNavRepOccurrence_var repOcc(rep);
  // Counted after staging, so a difference can come only from the call itself.
  long before = VOKStandalone::LiveObjectCount();
  EXPECT_EQ(VOKPLMMerkatServices::EditRepOcc(repOcc), S_OK);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before);  // the service is released
  // Staged representations are in mode 1, as the untouched one below still is; 3 is the editable
  // mode.
  EXPECT_EQ(VOKStandalone::LoadModeOf(rep), 3);
  EXPECT_EQ(VOKStandalone::LoadModeOf(other), 1);  // only the one asked for
}

TEST_F(VOKPLMMerkatOccurrences, EditFailuresReleaseTheService) {
  using S = luutest::LoadModeServicesStage;
  struct Case {
    const char* name;
    S stage;
  };
  const Case cases[] = {{"no service", S::Fails},
                        {"service query fails, hands out one", S::FailsWithService},
                        {"null service", S::GivesNull},
                        {"change refused", S::ChangeFails}};
  for (const Case& c : cases) {
    VOKBaseUnknown* rep = VOKStandalone::StageRepOccurrence(nullptr, Part(_temp / "p.stp"));
    luutest::StageLoadModeServices(c.stage);
    VOKIPLMNavRepOccurrence_var repOcc(rep);
    long before = VOKStandalone::LiveObjectCount();
    EXPECT_EQ(VOKPLMMerkatServices::EditRepOcc(repOcc), E_FAIL) << c.name;
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), before) << c.name;
    EXPECT_EQ(VOKStandalone::LoadModeOf(rep), 1) << c.name;
    repOcc = static_cast<VOKBaseUnknown*>(nullptr);
    ExpectAllReleased(c.name);
  }
}

// A null handle gives E_FAIL, and the call leaves no service object alive.
TEST_F(VOKPLMMerkatOccurrences, EditOfANullRepresentation) {
  VOKIPLMNavRepOccurrence_var repOcc;
  long before = VOKStandalone::LiveObjectCount();
  EXPECT_EQ(VOKPLMMerkatServices::EditRepOcc(repOcc), E_FAIL);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before);
}

}  // namespace
