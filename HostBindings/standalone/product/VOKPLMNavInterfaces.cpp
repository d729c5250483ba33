// Identifiers and meta classes of the PLM navigation, representation,
// identification and load-mode interfaces.
#include "PLMIRepresentationsLoadModeServices.h"
#include "VOKDictionary.h"
#include "VOKIAdpPLMIdentificator.h"
#include "VOKILinkableObject.h"
#include "VOKIPLMComponent.h"
#include "VOKIPLMNavEntity.h"
#include "VOKIPLMNavOccurrence.h"
#include "VOKIPLMNavRepInstance.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKIPsiRepRefDataAccess.h"
#include "VOKIPsiRepresentationReference.h"

// {4038C523-DF9C-4DD5-80C9-45FB38053789}
const IID IID_VOKIPLMNavOccurrence = {0x4038C523, 0xDF9C, 0x4DD5, {0x80, 0xC9, 0x45, 0xFB, 0x38, 0x05, 0x37, 0x89}};
// {F7B5BAEE-307B-4260-AD96-693BA2A05623}
const IID IID_VOKIPLMNavEntity = {0xF7B5BAEE, 0x307B, 0x4260, {0xAD, 0x96, 0x69, 0x3B, 0xA2, 0xA0, 0x56, 0x23}};
// {3E6E3911-5ED5-4506-89BC-17E949244B50}
const IID IID_VOKIPLMNavRepOccurrence = {0x3E6E3911, 0x5ED5, 0x4506, {0x89, 0xBC, 0x17, 0xE9, 0x49, 0x24, 0x4B, 0x50}};
// {D95E9768-ED3D-4EAC-B94B-A5E10C53C24B}
const IID IID_VOKIPLMNavRepInstance = {0xD95E9768, 0xED3D, 0x4EAC, {0xB9, 0x4B, 0xA5, 0xE1, 0x0C, 0x53, 0xC2, 0x4B}};
// {A947FDDF-C4CD-42C2-A0AD-320A3CFF3984}
const IID IID_VOKIPsiRepresentationReference = {
    0xA947FDDF, 0xC4CD, 0x42C2, {0xA0, 0xAD, 0x32, 0x0A, 0x3C, 0xFF, 0x39, 0x84}};
// {8AAEC961-396F-4B67-B383-9FF1E77811A2}
const IID IID_VOKIPsiRepRefDataAccess = {0x8AAEC961, 0x396F, 0x4B67, {0xB3, 0x83, 0x9F, 0xF1, 0xE7, 0x78, 0x11, 0xA2}};
// {3EA05384-29B2-4015-B9EC-7079FAD9A571}
const IID IID_VOKILinkableObject = {0x3EA05384, 0x29B2, 0x4015, {0xB9, 0xEC, 0x70, 0x79, 0xFA, 0xD9, 0xA5, 0x71}};
// {511E42F9-D263-4A57-880C-890B33FE2761}
const IID IID_VOKIPLMComponent = {0x511E42F9, 0xD263, 0x4A57, {0x88, 0x0C, 0x89, 0x0B, 0x33, 0xFE, 0x27, 0x61}};
// {603856B2-1FCC-4121-B80B-CBFC068BB100}
const IID IID_VOKIAdpPLMIdentificator = {0x603856B2, 0x1FCC, 0x4121, {0xB8, 0x0B, 0xCB, 0xFC, 0x06, 0x8B, 0xB1, 0x00}};
// {793A3B0F-B5B3-48EB-ACA6-5DA1C3ABE275}
const IID IID_PLMIRepresentationsLoadModeServices = {
    0x793A3B0F, 0xB5B3, 0x48EB, {0xAC, 0xA6, 0x5D, 0xA1, 0xC3, 0xAB, 0xE2, 0x75}};

VOK_DEFINE_INTERFACE_META(VOKIPLMNavOccurrence, VOKBaseUnknown, IID_VOKIPLMNavOccurrence)
VOK_DEFINE_INTERFACE_META(VOKIPLMNavEntity, VOKBaseUnknown, IID_VOKIPLMNavEntity)
VOK_DEFINE_INTERFACE_META(VOKIPLMNavRepOccurrence, VOKBaseUnknown, IID_VOKIPLMNavRepOccurrence)
VOK_DEFINE_INTERFACE_META(VOKIPLMNavRepInstance, VOKBaseUnknown, IID_VOKIPLMNavRepInstance)
VOK_DEFINE_INTERFACE_META(VOKIPsiRepresentationReference, VOKBaseUnknown, IID_VOKIPsiRepresentationReference)
VOK_DEFINE_INTERFACE_META(VOKIPsiRepRefDataAccess, VOKBaseUnknown, IID_VOKIPsiRepRefDataAccess)
VOK_DEFINE_INTERFACE_META(VOKILinkableObject, VOKBaseUnknown, IID_VOKILinkableObject)
VOK_DEFINE_INTERFACE_META(VOKIPLMComponent, VOKBaseUnknown, IID_VOKIPLMComponent)
VOK_DEFINE_INTERFACE_META(VOKIAdpPLMIdentificator, VOKBaseUnknown, IID_VOKIAdpPLMIdentificator)
VOK_DEFINE_INTERFACE_META(PLMIRepresentationsLoadModeServices, VOKBaseUnknown, IID_PLMIRepresentationsLoadModeServices)

namespace {
// The interfaces can also be asked for by name.
VOKFillDictionary s_occurrence(IID_VOKIPLMNavOccurrence, CLSID_VOKMetaClass, VOKIPLMNavOccurrence::MetaObject());
VOKFillDictionary s_entity(IID_VOKIPLMNavEntity, CLSID_VOKMetaClass, VOKIPLMNavEntity::MetaObject());
VOKFillDictionary s_repOccurrence(IID_VOKIPLMNavRepOccurrence, CLSID_VOKMetaClass,
                                  VOKIPLMNavRepOccurrence::MetaObject());
VOKFillDictionary s_repInstance(IID_VOKIPLMNavRepInstance, CLSID_VOKMetaClass, VOKIPLMNavRepInstance::MetaObject());
VOKFillDictionary s_repReference(IID_VOKIPsiRepresentationReference, CLSID_VOKMetaClass,
                                 VOKIPsiRepresentationReference::MetaObject());
VOKFillDictionary s_dataAccess(IID_VOKIPsiRepRefDataAccess, CLSID_VOKMetaClass, VOKIPsiRepRefDataAccess::MetaObject());
VOKFillDictionary s_linkable(IID_VOKILinkableObject, CLSID_VOKMetaClass, VOKILinkableObject::MetaObject());
VOKFillDictionary s_component(IID_VOKIPLMComponent, CLSID_VOKMetaClass, VOKIPLMComponent::MetaObject());
VOKFillDictionary s_identificator(IID_VOKIAdpPLMIdentificator, CLSID_VOKMetaClass,
                                  VOKIAdpPLMIdentificator::MetaObject());
VOKFillDictionary s_loadMode(IID_PLMIRepresentationsLoadModeServices, CLSID_VOKMetaClass,
                             PLMIRepresentationsLoadModeServices::MetaObject());
}  // namespace
