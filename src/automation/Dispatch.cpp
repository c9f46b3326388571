/*
 * Lets a caller read, write or call a member of an automation object by name or by number, using
 * tables of member descriptions with a handler in each entry. Invoke asks the object for its
 * interface name, finds the member in that table or in a parent's, checks the kind of call and the
 * argument count, and runs the handler, which unpacks the arguments and forwards them to the
 * object. An exception from those checks or from the handler becomes a result with Ok false and a
 * message. The tables are built once, on first use, and stay in place, so pointers into them
 * remain valid.
 */
#include "automation/Dispatch.h"
#include "automation/DispatchSupport.h"


#include <exception>
#include <strings.h>

namespace tarvik::automation {

namespace {

using namespace dispatch_support;

// ---- the tables ---------------------------------------------------------------------------

std::vector<TMemberInfo> MapObjectMembers() {
    // An entry holds the name, the number, the kind, the parameters, the result type, the
    // interface of an object result and the handler, in that order. The numbers 1 to 8 used here
    // are also searched for the interfaces below that name IMapObject as their parent. Their own
    // numbers therefore start at 10 or higher: a child entry numbered 1 would hide Name.
    return {
        {"Name", 1, mkGetPut, {}, ptString, nullptr,
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) -> TDispValue {
             // The handler gets the object as a plain IAutoObject and turns it back into the
             // interface this table describes. This works because Invoke chose the table from the
             // object's own InterfaceName, so that name and the C++ type have to agree.
             auto* self = SelfAs<IMapObject>(S);
             // One handler serves both directions of an mkGetPut member, so it has to look at K.
             // The handlers of mkGet and mkMethod entries ignore K, because InvokeMember has
             // already refused a put on them.
             if (K == TInvokeKind::ikPut) {
                 // InvokeMember lets a put on a member without parameters through only with
                 // exactly one argument, so the new value is known to be at index 0.
                 self->SetName(Str(A, 0));
                 return None();
             }
             return Variant(self->GetName());
         }},
        {"Parent", 2, mkGet, {}, ptObject, "IMapObject",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             // Object results are returned directly, while plain values are wrapped in Variant
             // first. Either way the handler ends with the TDispValue that its signature demands.
             return SelfAs<IMapObject>(S)->Parent();
         }},
        {"Project", 3, mkGet, {}, ptObject, "IProject",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IMapObject>(S)->Project();
         }},
        {"HasParent", 4, mkMethod, {{"Name", ptString}}, ptBoolean, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return Variant(SelfAs<IMapObject>(S)->HasParent(Str(A, 0)));
         }},
        {"InternalObject", 5, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IMapObject>(S)->InternalObject());
         }},
        {"Delete", 6, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IMapObject>(S)->Delete();
             // A method without a result still has to return a TDispValue, and None() fills that
             // place.
             return None();
         }},
        {"Path", 7, mkGet, {}, ptString, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IMapObject>(S)->Path());
         }},
        {"Assign_", 8, mkMethod, {{"Value", ptObject, "IMapObject"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The wanted interface is named twice, once in the parameter description and once for
             // Obj. InvokeMember compares just the number of arguments, not their types, so
             // turning the argument into the right object rests with this call. Change both names
             // when the parameter changes.
             SelfAs<IMapObject>(S)->Assign_(Obj<IMapObject>(A, 0, "IMapObject"));
             return None();
         }},
    };
}

// IFeatures has no parent interface, so a search ends with this list and its numbers may overlap
// those of IMapObject: number 1 is GetByName here and Name there.
std::vector<TMemberInfo> FeaturesMembers() {
    return {
        {"GetByName", 1, mkMethod, {{"Name", ptString}}, ptObject, "IFeature",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IFeatures>(S)->GetByName(Str(A, 0));
         }},
        {"Count", 10, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IFeatures>(S)->Count());
         }},
        {"Items", 11, mkGet, {{"Index", ptInteger}}, ptObject, "IFeature",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The index is passed on as it came. Neither its base nor its range is adjusted or
             // checked at this level, so both are up to Items.
             return SelfAs<IFeatures>(S)->Items(Int(A, 0));
         }},
        {"Add", 201, mkMethod, {}, ptObject, "IFeature",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IFeatures>(S)->Add();
         }},
        {"New", 202, mkMethod, {{"Name", ptString}, {"FeatureType", ptInteger}}, ptObject, "IFeature",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // Arguments are positional: the order of the parameter list is the order of the
             // indices. Name is declared first and read at 0, FeatureType second and read at 1, so
             // reordering the list means changing the handler too.
             return SelfAs<IFeatures>(S)->New(Str(A, 0), Int(A, 1));
         }},
        {"NewGroup", 203, mkMethod, {{"Name", ptString}}, ptObject, "IFeature",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IFeatures>(S)->NewGroup(Str(A, 0));
         }},
        {"RegenParamQueries", 204, mkMethod, {{"Params", ptString}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IFeatures>(S)->RegenParamQueries(Str(A, 0));
             return None();
         }},
    };
}

// These entries come on top of the ones IFeature takes from IMapObject. Their order is free, since
// a lookup compares the number and not the position: 21 to 24 stand after 305. The numbers must
// stay unique within the list, because the first match wins and a second entry with the same
// number could not be reached by it.
std::vector<TMemberInfo> FeatureMembers() {
    return {
        {"IsGroup", 10, mkGetPut, {}, ptBoolean, nullptr,
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) -> TDispValue {
             auto* self = SelfAs<IFeature>(S);
             if (K == TInvokeKind::ikPut) {
                 self->SetIsGroup(Bool(A, 0));
                 return None();
             }
             return Variant(self->GetIsGroup());
         }},
        {"FeatureType", 11, mkGetPut, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) -> TDispValue {
             auto* self = SelfAs<IFeature>(S);
             if (K == TInvokeKind::ikPut) {
                 self->SetFeatureType(Int(A, 0));
                 return None();
             }
             return Variant(self->GetFeatureType());
         }},
        {"ChildFeatures", 12, mkGet, {}, ptObject, "IFeatures",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IFeature>(S)->ChildFeatures();
         }},
        {"GetLinkedValue", 13, mkMethod, {{"Key", ptString}, {"Table", ptString}, {"Field", ptString}}, ptVariant,
         nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The type of a linked value is known only once the call has returned, which is why
             // the entry declares ptVariant and the handler picks the conversion from the type
             // that is stored.
             TPlainValue value = SelfAs<IFeature>(S)->GetLinkedValue(Str(A, 0), Str(A, 1), Str(A, 2));
             if (auto* b = std::get_if<bool>(&value)) return Variant(*b);
             // get_if succeeds only for the type actually held, so a stored bool is not taken for
             // a number and the order of these tests does not matter. The cast is there because
             // int64_t is plain long on some platforms, a different type from long long when a
             // Variant constructor is chosen.
             if (auto* n = std::get_if<int64_t>(&value)) return Variant(static_cast<long long>(*n));
             if (auto* d = std::get_if<double>(&value)) return Variant(*d);
             if (auto* t = std::get_if<std::string>(&value)) return Variant(*t);
             // A value that none of the tests recognises ends as Null instead of raising an error.
             // If TPlainValue gains another alternative, it needs its own test above, or its
             // values will arrive here.
             return Variant::Null();
         }},
        {"GetEntityAt", 14, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}, {"Buffer", ptDouble}}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IFeature>(S)->GetEntityAt(Dbl(A, 0), Dbl(A, 1), Dbl(A, 2));
         }},
        {"Print", 15, mkMethod,
         {{"Display", ptObject, "IDisplay"}, {"PageTitle", ptString}, {"Scale", ptDouble}, {"Overlap", ptDouble}},
         ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The entry and the name given to Obj both say IDisplay, yet the pointer passed to
             // Print is typed as IMapObject, the parent interface of IDisplay. The remaining
             // arguments follow in declared order: title, scale, overlap.
             SelfAs<IFeature>(S)->Print(Obj<IMapObject>(A, 0, "IDisplay"), Str(A, 1), Dbl(A, 2), Dbl(A, 3));
             return None();
         }},
        {"UpdateQueries", 16, mkMethod,
         {{"KeyList", ptString}, {"ChangedTable", ptString}, {"ChangedFields", ptString}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IFeature>(S)->UpdateQueries(Str(A, 0), Str(A, 1), Str(A, 2));
             return None();
         }},
        {"UpdateQueries2", 301, mkMethod,
         {{"Keys", ptString}, {"ChangedTable", ptString}, {"ChangedFields", ptString}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // Takes three strings in the same places as UpdateQueries but goes to a separate
             // method. Callers tell the two apart by the name or by the number, 16 against 301, so
             // the entries cannot be merged.
             SelfAs<IFeature>(S)->UpdateQueries2(Str(A, 0), Str(A, 1), Str(A, 2));
             return None();
         }},
        {"GetEntitiesNear", 17, mkMethod,
         {{"PointList", ptObject, "IPointList"}, {"Buffer", ptDouble}, {"ClosestOne", ptBoolean}}, ptObject,
         "IEntities2",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The IEntities2 in this entry is a description that InvokeMember does not compare
             // with the object returned. Later calls on that object are resolved through its own
             // InterfaceName, so the numbers of IEntities2 apply to it only if it reports that
             // name.
             return SelfAs<IFeature>(S)->GetEntitiesNear(Obj<IPointList>(A, 0, "IPointList"), Dbl(A, 1), Bool(A, 2));
         }},
        {"FirstEntity", 18, mkMethod, {}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IFeature>(S)->FirstEntity();
         }},
        {"NextEntity", 19, mkMethod, {}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             // No position is passed in or handed out, so the place reached by FirstEntity and
             // NextEntity is not kept by this layer. Two loops over the same feature have nothing
             // here that would keep them apart.
             return SelfAs<IFeature>(S)->NextEntity();
         }},
        {"EntityCount", 20, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IFeature>(S)->EntityCount());
         }},
        {"GetEntity", 25, mkMethod, {{"Key", ptString}}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IFeature>(S)->GetEntity(Str(A, 0));
         }},
        {"Empty", 26, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IFeature>(S)->Empty();
             return None();
         }},
        {"CreateEntity", 27, mkMethod, {{"Key", ptString}}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IFeature>(S)->CreateEntity(Str(A, 0));
         }},
        {"RegenIndex", 28, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IFeature>(S)->RegenIndex();
             return None();
         }},
        {"RegenQueries", 29, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IFeature>(S)->RegenQueries();
             return None();
         }},
        {"GetEntitiesAt", 303, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}, {"Buffer", ptDouble}}, ptObject,
         "IEntities2",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IFeature>(S)->GetEntitiesAt(Dbl(A, 0), Dbl(A, 1), Dbl(A, 2));
         }},
        {"GetUniqueKey", 304, mkMethod, {{"Prefix", ptString}}, ptString, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return Variant(SelfAs<IFeature>(S)->GetUniqueKey(Str(A, 0)));
         }},
        {"GetEntity2", 305, mkMethod, {{"FeatureId", ptInt64}}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The parameter is declared ptInt64 and read through AsInt64, where the ptInteger
             // parameters go through Int. Keep the two in step so that a wide id is read as one.
             return SelfAs<IFeature>(S)->GetEntity2(Value(A, 0).AsInt64());
         }},
        {"Queries", 21, mkGet, {}, ptObject, "IQueries",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IFeature>(S)->Queries();
         }},
        {"DetailTables", 22, mkGet, {}, ptObject, "IMapTables",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IFeature>(S)->DetailTables();
         }},
        {"GetTable", 23, mkMethod, {{"Name", ptString}}, ptObject, "IMapTable",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IFeature>(S)->GetTable(Str(A, 0));
         }},
        {"GetQuery", 24, mkMethod, {{"Name", ptString}}, ptObject, "IQuery",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IFeature>(S)->GetQuery(Str(A, 0));
         }},
        {"DefaultStyle", 302, mkGetPut, {}, ptObject, "IStyle",
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) -> TDispValue {
             auto* self = SelfAs<IFeature>(S);
             if (K == TInvokeKind::ikPut) {
                 // A put on an object property takes the new object at index 0, just as a plain
                 // property takes its value there. The read below returns the object without a
                 // Variant around it.
                 self->SetDefaultStyle(Obj<IStyle>(A, 0, "IStyle"));
                 return None();
             }
             return self->GetDefaultStyle();
         }},
    };
}

// The four bounds members differ only in the side they read.
template <double (IEntity::*Side)()>
TDispValue EntityBound(IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) {
    // The member to call is a template argument, so each bound gets a plain function of its own
    // that needs no captured state and fits the handler slot of an entry. It accepts just members
    // that take no argument and return double; another signature does not compile.
    return Variant((SelfAs<IEntity>(S)->*Side)());
}

// Some names occur in IFeature too, with another shape: UpdateQueries is number 17 without
// arguments here, and number 16 with three strings there. The search starts at the object's own
// interface, so the two do not mix. A number copied from one table to the other would reach a
// different member.
std::vector<TMemberInfo> EntityMembers() {
    return {
        {"Key", 10, mkGetPut, {}, ptString, nullptr,
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) -> TDispValue {
             auto* self = SelfAs<IEntity>(S);
             if (K == TInvokeKind::ikPut) {
                 self->SetKey(Str(A, 0));
                 return None();
             }
             return Variant(self->GetKey());
         }},
        {"Feature", 11, mkGet, {}, ptObject, "IFeature",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IEntity>(S)->Feature();
         }},
        {"MinX", 12, mkGet, {}, ptDouble, nullptr, EntityBound<&IEntity::MinX>},
        {"MinY", 13, mkGet, {}, ptDouble, nullptr, EntityBound<&IEntity::MinY>},
        {"MaxX", 14, mkGet, {}, ptDouble, nullptr, EntityBound<&IEntity::MaxX>},
        {"MaxY", 15, mkGet, {}, ptDouble, nullptr, EntityBound<&IEntity::MaxY>},
        {"Id", 16, mkGet, {}, ptInt64, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             // The cast settles the type on long long, so that the choice of Variant constructor
             // does not depend on how the platform defines the id's integer type. It matches the
             // ptInt64 of the entry.
             return Variant(static_cast<long long>(SelfAs<IEntity>(S)->Id()));
         }},
        {"UpdateQueries", 17, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IEntity>(S)->UpdateQueries();
             return None();
         }},
        {"PointList", 18, mkGet, {}, ptObject, "IPointList",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IEntity>(S)->PointList();
         }},
        {"UpdateQueries2", 19, mkMethod, {{"ChangedData", ptString}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IEntity>(S)->UpdateQueries2(Str(A, 0));
             return None();
         }},
        {"UnIndex", 20, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IEntity>(S)->UnIndex();
             return None();
         }},
        {"Save", 21, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IEntity>(S)->Save();
             return None();
         }},
        {"Index", 22, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IEntity>(S)->Index();
             return None();
         }},
        {"CopyTo", 23, mkMethod, {{"Feature", ptObject, "IFeature"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IEntity>(S)->CopyTo(Obj<IFeature>(A, 0, "IFeature"));
             return None();
         }},
        {"MoveTo", 24, mkMethod, {{"Feature", ptObject, "IFeature"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IEntity>(S)->MoveTo(Obj<IFeature>(A, 0, "IFeature"));
             return None();
         }},
        {"DeleteEntity", 25, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             // An entity also answers to Delete, number 6, found through IMapObject. The two
             // entries forward to different methods, so one cannot stand in for the other.
             SelfAs<IEntity>(S)->DeleteEntity();
             return None();
         }},
        {"CopyToKey", 26, mkMethod, {{"Feature", ptObject, "IFeature"}, {"Key", ptString}, {"Append", ptBoolean}},
         ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The handler reads the target feature at 0, the key at 1 and the append flag at 2.
             // CopyTo has a separate entry with the feature alone; an argument cannot be left out
             // here, because the count must match exactly.
             SelfAs<IEntity>(S)->CopyToKey(Obj<IFeature>(A, 0, "IFeature"), Str(A, 1), Bool(A, 2));
             return None();
         }},
    };
}

// IEntities and IEntities2: the same members under two numberings.
std::vector<TMemberInfo> EntitiesMembers(bool Second) {
    // The name is used where a list takes another list as its argument, so that each table
    // describes the parameter with its own interface. Both candidates are string literals, which
    // outlive the table that points to them.
    const char* self = Second ? "IEntities2" : "IEntities";
    // Returns the first number for IEntities and the second for IEntities2. Next, for example, is
    // id(11, 202): 11 in one table and 202 in the other. The ranges overlap with different
    // meanings, as 201 is FindNearest for IEntities but First for IEntities2, so a number is
    // meaningful only together with its interface.
    auto id = [Second](int32_t First, int32_t Other) { return Second ? Other : First; };
    return {
        {"First", id(10, 201), mkMethod, {}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             // The same handlers serve both interfaces, so an object reporting either name has to
             // be an IEntities in C++. As with the entities of a feature, First and Next carry no
             // position, and this layer does not keep one.
             return SelfAs<IEntities>(S)->First();
         }},
        {"Next", id(11, 202), mkMethod, {}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IEntities>(S)->Next();
         }},
        {"AddEntity", id(12, 203), mkMethod, {{"Entity", ptObject, "IEntity"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IEntities>(S)->AddEntity(Obj<IEntity>(A, 0, "IEntity"));
             return None();
         }},
        {"AddEntities", id(13, 204), mkMethod, {{"Entities", ptObject, self}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The argument is converted to the C++ type IEntities under the name IEntities in
             // both tables, even where the entry describes it as IEntities2. The handler captures
             // nothing and so does not know which of the two tables it was called from.
             SelfAs<IEntities>(S)->AddEntities(Obj<IEntities>(A, 0, "IEntities"));
             return None();
         }},
        {"Count", id(14, 205), mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IEntities>(S)->Count());
         }},
        {"Clear", id(15, 206), mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IEntities>(S)->Clear();
             return None();
         }},
        {"Intersect", id(16, 207), mkMethod, {{"Entities", ptObject, self}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IEntities>(S)->Intersect(Obj<IEntities>(A, 0, "IEntities"));
             return None();
         }},
        {"FindNearest", id(201, 208), mkMethod, {{"PointList", ptObject, "IPointList"}}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IEntities>(S)->FindNearest(Obj<IPointList>(A, 0, "IPointList"));
         }},
        {"CopyTo", id(202, 209), mkMethod, {{"Feature", ptObject, "IFeature"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IEntities>(S)->CopyTo(Obj<IFeature>(A, 0, "IFeature"));
             return None();
         }},
        {"MoveTo", id(203, 210), mkMethod, {{"Feature", ptObject, "IFeature"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IEntities>(S)->MoveTo(Obj<IFeature>(A, 0, "IFeature"));
             return None();
         }},
    };
}

// PointX and PointY: one coordinate of a point, read and written.
template <bool IsX>
TDispValue PointCoordinate(IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) {
    // A read carries the point index alone, a write the index followed by the new value. Setting
    // PointX of point 3 to 12.5 arrives as the arguments 3 and 12.5; reading it back sends just 3.
    auto* self = SelfAs<IPointList>(S);
    if (K == TInvokeKind::ikPut) {
        // IsX is fixed when the template is instantiated, so each version uses one pair of
        // accessors. Both branches still have to compile in both versions, since this is an
        // ordinary if.
        if (IsX)
            self->SetPointX(Int(A, 0), Dbl(A, 1));
        else
            self->SetPointY(Int(A, 0), Dbl(A, 1));
        return None();
    }
    return Variant(IsX ? self->GetPointX(Int(A, 0)) : self->GetPointY(Int(A, 0)));
}

// Turns a member of IPointList that takes nothing and returns nothing into a handler. The call is
// chosen at compile time, so an entry can name it directly instead of repeating the same lambda.
template <void (IPointList::*Call)()>
TDispValue PointListCall(IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) {
    (SelfAs<IPointList>(S)->*Call)();
    return None();
}

// The list mixes methods with indexed properties. An indexed property such as Text declares its
// index as a parameter, but not the value to be written; InvokeMember adds one to the expected
// count for a put.
std::vector<TMemberInfo> PointListMembers() {
    return {
        {"PointCount", 1, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IPointList>(S)->PointCount());
         }},
        {"CalcArea", 3, mkMethod, {}, ptDouble, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IPointList>(S)->CalcArea());
         }},
        {"CalcPerimeter", 4, mkMethod, {}, ptDouble, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IPointList>(S)->CalcPerimeter());
         }},
        {"InternalObject", 5, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IPointList>(S)->InternalObject());
         }},
        {"Clear", 7, mkMethod, {}, ptNone, nullptr, PointListCall<&IPointList::Clear>},
        {"PutPoint", 8, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IPointList>(S)->PutPoint(Dbl(A, 0), Dbl(A, 1));
             return None();
         }},
        {"BeginPart", 9, mkMethod, {}, ptNone, nullptr, PointListCall<&IPointList::BeginPart>},
        {"EndPart", 10, mkMethod, {}, ptNone, nullptr, PointListCall<&IPointList::EndPart>},
        {"EndIsland", 11, mkMethod, {}, ptNone, nullptr, PointListCall<&IPointList::EndIsland>},
        {"EndNonIsland", 12, mkMethod, {}, ptNone, nullptr, PointListCall<&IPointList::EndNonIsland>},
        {"Text", 201, mkGetPut, {{"Idx", ptInteger}}, ptString, nullptr,
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) -> TDispValue {
             auto* self = SelfAs<IPointList>(S);
             if (K == TInvokeKind::ikPut) {
                 // The index comes first and the new text after it, because the value of a put
                 // follows the declared parameters. Here the list has one parameter, which puts
                 // the text at 1.
                 self->SetText(Int(A, 0), Str(A, 1));
                 return None();
             }
             return Variant(self->GetText(Int(A, 0)));
         }},
        {"Angle", 202, mkGetPut, {{"Idx", ptInteger}}, ptDouble, nullptr,
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) -> TDispValue {
             auto* self = SelfAs<IPointList>(S);
             if (K == TInvokeKind::ikPut) {
                 self->SetAngle(Int(A, 0), Dbl(A, 1));
                 return None();
             }
             return Variant(self->GetAngle(Int(A, 0)));
         }},
        {"PutText", 203, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}, {"Angle", ptDouble}, {"Text", ptString}},
         ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The declared order is X, Y, Angle, Text, so the text is the last argument. Angle
             // and Text are also indexed properties of their own, reached through separate
             // entries.
             SelfAs<IPointList>(S)->PutText(Dbl(A, 0), Dbl(A, 1), Dbl(A, 2), Str(A, 3));
             return None();
         }},
        {"GetCentroid", 205, mkMethod, {{"X", ptDouble, nullptr, true}, {"Y", ptDouble, nullptr, true}}, ptNone,
         nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // The two parameters marked true in the entry are outputs. The handler does not read
             // what the caller put there; the coordinates start at 0, so a GetCentroid that leaves
             // them alone yields zeros rather than indeterminate values.
             double x = 0, y = 0;
             SelfAs<IPointList>(S)->GetCentroid(x, y);
             // Results go back through the caller's argument list, which is why handlers take it
             // by non-const reference. They are stored after the call, so if GetCentroid throws,
             // the arguments keep what they held before.
             A[0].Value = x;
             A[1].Value = y;
             return None();
         }},
        {"GetPoint", 206, mkMethod,
         {{"Idx", ptInteger}, {"X", ptDouble, nullptr, true}, {"Y", ptDouble, nullptr, true}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             double x = 0, y = 0;
             // The index is an input at 0, which moves the outputs to 1 and 2, unlike GetCentroid,
             // where they start at 0. The caller must supply all three arguments although two are
             // only filled in.
             SelfAs<IPointList>(S)->GetPoint(Int(A, 0), x, y);
             A[1].Value = x;
             A[2].Value = y;
             return None();
         }},
        {"PointX", 207, mkGetPut, {{"Idx", ptInteger}}, ptDouble, nullptr, PointCoordinate<true>},
        {"PointY", 208, mkGetPut, {{"Idx", ptInteger}}, ptDouble, nullptr, PointCoordinate<false>},
        {"Union", 204, mkMethod, {{"PtList", ptObject, "IPointList"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IPointList>(S)->Union(Obj<IPointList>(A, 0, "IPointList"));
             return None();
         }},
        {"Subdivide", 209, mkMethod, {{"Divider", ptObject, "IPointList"}}, ptObject, "IPointList",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IPointList>(S)->Subdivide(Obj<IPointList>(A, 0, "IPointList"));
         }},
        {"SplitAt", 210, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}, {"Buffer", ptDouble}}, ptObject, "IPointList",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IPointList>(S)->SplitAt(Dbl(A, 0), Dbl(A, 1), Dbl(A, 2));
         }},
        {"GetIntersectionsWith", 211, mkMethod, {{"PointList", ptObject, "IPointList"}, {"Buffer", ptDouble}},
         ptObject, "IPointList",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IPointList>(S)->GetIntersectionsWith(Obj<IPointList>(A, 0, "IPointList"), Dbl(A, 1));
         }},
        {"AddPoints", 212, mkMethod, {{"Points", ptObject, "IPointList"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IPointList>(S)->AddPoints(Obj<IPointList>(A, 0, "IPointList"));
             return None();
         }},
        {"Invert", 213, mkMethod, {}, ptNone, nullptr, PointListCall<&IPointList::Invert>},
        {"SetPoint", 214, mkMethod, {{"Idx", ptInteger}, {"X", ptDouble}, {"Y", ptDouble}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IPointList>(S)->SetPoint(Int(A, 0), Dbl(A, 1), Dbl(A, 2));
             return None();
         }},
    };
}

// IViews has no parent interface, so these numbers stand alone. Count is 2 here but 1 in
// IDisplays, and Items the reverse, so a caller working by number has to know which collection it
// holds.
std::vector<TMemberInfo> ViewsMembers() {
    return {
        {"Items", 1, mkGet, {{"Idx", ptInteger}}, ptObject, "IView",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IViews>(S)->Items(Int(A, 0));
         }},
        {"Count", 2, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IViews>(S)->Count());
         }},
        {"GetByName", 3, mkMethod, {{"Name", ptString}}, ptObject, "IView",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IViews>(S)->GetByName(Str(A, 0));
         }},
    };
}

// Continues the numbering of IMapObject from 12, leaving 1 to 8 to the parent. Name and Path of a
// view are therefore found by the walk through the parent and are not repeated here.
std::vector<TMemberInfo> ViewMembers() {
    return {
        {"Displays", 12, mkGet, {}, ptObject, "IDisplays",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IView>(S)->Displays();
         }},
        {"ChildViews", 13, mkGet, {}, ptObject, "IViews",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IView>(S)->ChildViews();
         }},
        {"Id", 14, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IView>(S)->Id());
         }},
        {"GetDisplayByName", 15, mkMethod, {{"Name", ptString}}, ptObject, "IDisplay",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IView>(S)->GetDisplayByName(Str(A, 0));
         }},
    };
}

std::vector<TMemberInfo> DisplaysMembers() {
    return {
        {"Count", 1, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IDisplays>(S)->Count());
         }},
        {"Items", 2, mkGet, {{"Idx", ptInteger}}, ptObject, "IDisplay",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IDisplays>(S)->Items(Int(A, 0));
         }},
        {"ShowAll", 3, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IDisplays>(S)->ShowAll();
             return None();
         }},
        {"HideAll", 4, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IDisplays>(S)->HideAll();
             return None();
         }},
        {"GetByName", 5, mkMethod, {{"Name", ptString}}, ptObject, "IDisplay",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IDisplays>(S)->GetByName(Str(A, 0));
         }},
        {"AddFeature", 6, mkMethod, {{"Feature", ptObject, "IFeature"}}, ptObject, "IDisplay",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return SelfAs<IDisplays>(S)->AddFeature(Obj<IFeature>(A, 0, "IFeature"));
         }},
        {"AddQuery", 0x60020006, mkMethod, {{"Query", ptObject, "IQuery"}}, ptObject, "IDisplay",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             // This number lies far from the 1 to 6 of the other entries but still fits a positive
             // int32_t, being 1610743814 in decimal. Lookups compare the whole value, so closing
             // the gap would cut off callers that use it.
             return SelfAs<IDisplays>(S)->AddQuery(Obj<IQuery>(A, 0, "IQuery"));
         }},
    };
}

std::vector<TMemberInfo> DisplayMembers() {
    return {
        {"ChildDisplays", 12, mkGet, {}, ptObject, "IDisplays",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IDisplay>(S)->ChildDisplays();
         }},
        {"View", 14, mkGet, {}, ptObject, "IView",
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return SelfAs<IDisplay>(S)->View();
         }},
        {"Visible", 15, mkGetPut, {}, ptBoolean, nullptr,
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) -> TDispValue {
             auto* self = SelfAs<IDisplay>(S);
             if (K == TInvokeKind::ikPut) {
                 self->SetVisible(Bool(A, 0));
                 return None();
             }
             return Variant(self->GetVisible());
         }},
        {"Feature", 16, mkGetPut, {}, ptObject, "IFeature",
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>&) -> TDispValue {
             // Writing the shown object has no effect.
             auto* self = SelfAs<IDisplay>(S);
             // The put still passes through InvokeMember, so it needs exactly one argument, but
             // that argument is not read and its type does not matter. The entry stays mkGetPut
             // because as mkGet it would turn the same write into an error.
             if (K == TInvokeKind::ikPut) return None();
             return self->GetFeature();
         }},
        {"Query", 17, mkGetPut, {}, ptObject, "IQuery",
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>&) -> TDispValue {
             // Writing the shown object has no effect.
             auto* self = SelfAs<IDisplay>(S);
             // Handled like Feature: the write is accepted with one argument of whatever type and
             // dropped. This check must come before the read below, or a put would return the
             // query as its result.
             if (K == TInvokeKind::ikPut) return None();
             return self->GetQuery();
         }},
        {"UpdateGroup", 18, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IDisplay>(S)->UpdateGroup();
             return None();
         }},
        {"Style", 301, mkGetPut, {}, ptObject, "IStyle",
         [](IAutoObject* S, TInvokeKind K, std::vector<TDispValue>& A) -> TDispValue {
             auto* self = SelfAs<IDisplay>(S);
             if (K == TInvokeKind::ikPut) {
                 // In contrast to Feature and Query, this put does read its argument and forwards
                 // it to the display.
                 self->SetStyle(Obj<IStyle>(A, 0, "IStyle"));
                 return None();
             }
             return self->GetStyle();
         }},
    };
}

// The members of four coordinates that give one number.
template <double (IProjection::*Call)(double, double, double, double)>
TDispValue ProjectionOfFour(IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) {
    // Reads four numbers by position, so an entry using it has to declare four parameters.
    // InvokeMember compares the argument count with that list, and a shorter list would let a call
    // reach indices that do not exist.
    return Variant((SelfAs<IProjection>(S)->*Call)(Dbl(A, 0), Dbl(A, 1), Dbl(A, 2), Dbl(A, 3)));
}

template <double (IProjection::*Call)(double, double)>
TDispValue ProjectionOfTwo(IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) {
    // The two-number counterpart. What the pair means depends on the entry: latitude then
    // longitude for LL2X and LL2Y, x then y for XY2Lat and XY2Lon. The handler forwards them in
    // the order given.
    return Variant((SelfAs<IProjection>(S)->*Call)(Dbl(A, 0), Dbl(A, 1)));
}

std::vector<TMemberInfo> ProjectionMembers() {
    // One parameter list shared by the entries built on ProjectionOfFour. Each entry gets a copy,
    // so the local may go out of scope, and a change here alters all of them at once.
    const std::vector<TParamInfo> four{{"X0", ptDouble}, {"Y0", ptDouble}, {"X1", ptDouble}, {"Y1", ptDouble}};
    return {
        {"GetDirection", 1, mkMethod, four, ptDouble, nullptr, ProjectionOfFour<&IProjection::GetDirection>},
        {"LL2XY", 2, mkMethod,
         {{"Lat", ptDouble}, {"Long", ptDouble}, {"X", ptDouble, nullptr, true}, {"Y", ptDouble, nullptr, true}},
         ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             double x = 0, y = 0;
             // Latitude comes before longitude on the way in, while x comes before y on the way
             // out. Swapping either pair would still compile, since all four are doubles.
             SelfAs<IProjection>(S)->LL2XY(Dbl(A, 0), Dbl(A, 1), x, y);
             A[2].Value = x;
             A[3].Value = y;
             return None();
         }},
        {"GetDistance", 3, mkMethod, four, ptDouble, nullptr, ProjectionOfFour<&IProjection::GetDistance>},
        {"XY2LL", 4, mkMethod,
         {{"X", ptDouble}, {"Y", ptDouble}, {"Lat", ptDouble, nullptr, true}, {"Long", ptDouble, nullptr, true}},
         ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             double lat = 0, lon = 0;
             SelfAs<IProjection>(S)->XY2LL(Dbl(A, 0), Dbl(A, 1), lat, lon);
             // The reverse conversion keeps the same layout, with inputs at 0 and 1 and outputs at
             // 2 and 3, so latitude is the third argument and longitude the fourth.
             A[2].Value = lat;
             A[3].Value = lon;
             return None();
         }},
        {"GetCoordinate", 5, mkMethod,
         {{"X0", ptDouble}, {"Y0", ptDouble}, {"Dir", ptDouble}, {"Dist", ptDouble},
          {"X1", ptDouble, nullptr, true}, {"Y1", ptDouble, nullptr, true}},
         ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             double x = 0, y = 0;
             SelfAs<IProjection>(S)->GetCoordinate(Dbl(A, 0), Dbl(A, 1), Dbl(A, 2), Dbl(A, 3), x, y);
             // Four inputs come first, a start point, a direction and a distance, so the resulting
             // point lands at 4 and 5. These direct indices are within bounds because InvokeMember
             // has insisted on all six arguments.
             A[4].Value = x;
             A[5].Value = y;
             return None();
         }},
        {"LL2Y", 201, mkMethod, {{"Lat", ptDouble}, {"Lon", ptDouble}}, ptDouble, nullptr,
         ProjectionOfTwo<&IProjection::LL2Y>},
        {"LL2X", 202, mkMethod, {{"Lat", ptDouble}, {"Lon", ptDouble}}, ptDouble, nullptr,
         ProjectionOfTwo<&IProjection::LL2X>},
        {"XY2Lat", 203, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}}, ptDouble, nullptr,
         ProjectionOfTwo<&IProjection::XY2Lat>},
        {"XY2Lon", 204, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}}, ptDouble, nullptr,
         ProjectionOfTwo<&IProjection::XY2Lon>},
        {"GetDisplayCoordinate", 205, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}}, ptString, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             return Variant(SelfAs<IProjection>(S)->GetDisplayCoordinate(Dbl(A, 0), Dbl(A, 1)));
         }},
        {"GetDistance2", 206, mkMethod, four, ptDouble, nullptr, ProjectionOfFour<&IProjection::GetDistance2>},
    };
}

// Escape is a property to read, whereas Start, Step and Stop are methods. Asking for Escape as a
// method call, or for Step as a read, is refused by InvokeMember before a handler runs.
std::vector<TMemberInfo> ProgressTimerMembers() {
    return {
        {"Start", 1, mkMethod, {{"Length", ptInteger}, {"Text", ptString}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>& A) -> TDispValue {
             SelfAs<IProgressTimer>(S)->Start(Int(A, 0), Str(A, 1));
             return None();
         }},
        {"Escape", 2, mkGet, {}, ptBoolean, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             return Variant(SelfAs<IProgressTimer>(S)->Escape());
         }},
        {"Stop", 3, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IProgressTimer>(S)->Stop();
             return None();
         }},
        {"Step", 4, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, std::vector<TDispValue>&) -> TDispValue {
             SelfAs<IProgressTimer>(S)->Step();
             return None();
         }},
    };
}

std::vector<TInterfaceInfo> MakeTables() {
    // The third field names the parent interface whose members are searched next, or is nullptr
    // where the search ends. IEntities2 has no parent although it repeats the members of
    // IEntities, so the old numbers 10 to 16 do not resolve on it.
    return {
        {"IMapObject", "{21D7D324-0A20-11D3-A788-00C0DFEE3B48}", nullptr, MapObjectMembers()},
        {"IFeatures", "{21D7D329-0A20-11D3-A788-00C0DFEE3B48}", nullptr, FeaturesMembers()},
        {"IFeature", "{21D7D320-0A20-11D3-A788-00C0DFEE3B48}", "IMapObject", FeatureMembers()},
        {"IEntity", "{AD9BEC85-5A6D-11D1-B5F8-0000E81C75E5}", "IMapObject", EntityMembers()},
        {"IEntities", "{7272A92D-E9B4-472A-87D2-104CC973E780}", nullptr, EntitiesMembers(false)},
        {"IEntities2", "{28822268-3609-4A9D-8765-B594F7DB9975}", nullptr, EntitiesMembers(true)},
        {"IPointList", "{5EEEB816-70C6-486B-930B-D6A735470227}", nullptr, PointListMembers()},
        {"IViews", "{652D9E92-4A13-11D1-B5DE-0000E81C75E5}", nullptr, ViewsMembers()},
        {"IView", "{652D9E94-4A13-11D1-B5DE-0000E81C75E5}", "IMapObject", ViewMembers()},
        {"IDisplays", "{652D9E96-4A13-11D1-B5DE-0000E81C75E5}", nullptr, DisplaysMembers()},
        {"IDisplay", "{652D9E98-4A13-11D1-B5DE-0000E81C75E5}", "IMapObject", DisplayMembers()},
        {"IProjection", "{95138132-7E50-4DF9-B928-F7DB5D9B7B57}", nullptr, ProjectionMembers()},
        {"IProgressTimer", "{6E208C81-815A-46BB-9792-EBF422AB5A62}", nullptr, ProgressTimerMembers()},
    };
}

// Joins the tables of this file with the application and selection ones. FindInterface takes the
// first match, so if a name occurred twice, the entry from this file would be used.
std::vector<TInterfaceInfo> AllTables() {
    std::vector<TInterfaceInfo> all = MakeTables();
    // The entries are moved out of the list that the call yields, which avoids copying their
    // member lists but leaves that list hollow. It must therefore not be something that others
    // still read.
    for (TInterfaceInfo& info : ApplicationInterfaceTables()) all.push_back(std::move(info));
    for (TInterfaceInfo& info : SelectionInterfaceTables()) all.push_back(std::move(info));
    return all;
}

template <class Match>
const TMemberInfo* FindMemberIf(std::string_view Interface, Match&& Matches) {
    // Looks through the interface itself, then its parent, and so on until a table has none. Asked
    // for Path on IFeature, it finds nothing among the feature's own members and goes on to
    // IMapObject, where number 7 matches. An unknown interface, or a parent without a table, ends
    // the loop. The chain of parents must not lead back to itself, or a failed search would not
    // finish.
    for (const TInterfaceInfo* info = FindInterface(Interface); info;
         info = info->Parent ? FindInterface(info->Parent) : nullptr) {
        // The child's members are tried before the parent's, so an entry of the same name or
        // number in the child hides the inherited one. Returning the address is fine because the
        // tables do not change after they are built.
        for (const TMemberInfo& member : info->Members)
            if (Matches(member)) return &member;
    }
    // Not finding a member is an ordinary outcome and not an exception. InvokeMember turns this
    // null into the error message.
    return nullptr;
}

// Shared by both forms of Invoke once they have looked up the member. Wanted is the name or number
// as the caller gave it and serves just for the message when Member is null.
TInvokeResult InvokeMember(IAutoObject* Object, const TMemberInfo* Member, std::string_view Wanted, TInvokeKind Kind,
                           std::vector<TDispValue>& Args) {
    TInvokeResult result;
    try {
        // This has to be the first check, since the following ones read through Member. The
        // exceptions thrown here are caught below in the same function, so bad calls and failing
        // handlers take one path to the result.
        if (!Member) throw EAutomationError("Unknown member " + std::string(Wanted));
        bool isMethod = Member->Kind == mkMethod;
        // The first half demands that methods are called as methods and properties are not. The
        // second refuses a write to a read-only property. Writing Count of IViews passes the
        // first, as both sides are false, but fails the second because its kind is mkGet; calling
        // it as a method fails the first.
        if (isMethod != (Kind == TInvokeKind::ikMethod) || (Kind == TInvokeKind::ikPut && Member->Kind != mkGetPut))
            throw EAutomationError(std::string("Member ") + Member->Name + " cannot be called that way");
        // A put brings the new value after the declared parameters. Text of IPointList has one
        // parameter, so a read needs 1 argument and a put 2. Output parameters count as well:
        // GetPoint expects 3. The match is exact, with no defaults for arguments left out.
        size_t expected = Member->Params.size() + (Kind == TInvokeKind::ikPut ? 1 : 0);
        if (Args.size() != expected)
            throw EAutomationError(std::string("Member ") + Member->Name + " takes " + std::to_string(expected) +
                                   " arguments, not " + std::to_string(Args.size()));
        // The handlers index the argument list directly and cast the object on trust in the
        // lookup, so this call must stay behind the checks above.
        result.Value = Member->Invoke(Object, Kind, Args);
    } catch (const std::exception& e) {
        // A failed call carries no value: it is reset here and the text of the exception becomes
        // the message. Arguments are not restored, so a handler should write its outputs as its
        // last step.
        result.Ok = false;
        result.Message = e.what();
        result.Value = TDispValue();
    } catch (...) {
        // Catches what is not derived from std::exception, which offers no text to report. Without
        // it such an exception would leave Invoke, and callers would have to handle two kinds of
        // failure.
        result.Ok = false;
        result.Message = "Unexpected failure";
        result.Value = TDispValue();
    }
    return result;
}

// Gives a missing object the same form as the other failures, so callers have just Ok to test. It
// stays apart from InvokeMember because without an object there is no interface name to search by.
TInvokeResult NoObject() {
    TInvokeResult result;
    result.Ok = false;
    result.Message = "No object was given";
    return result;
}

}  // namespace

const std::vector<TInterfaceInfo>& InterfaceTables() {
    // Built at the first call and kept until the program ends; the language makes this safe when
    // several threads arrive together. The functions that supply the tables must not call
    // InterfaceTables or FindInterface themselves, as that would enter this initialisation again
    // before it is complete.
    static const std::vector<TInterfaceInfo> tables = AllTables();
    return tables;
}

// Compares interface names exactly, including case, unlike the member names in FindMember. The
// result points into the static tables, so the caller does not own it, and it is null for an
// unknown name.
const TInterfaceInfo* FindInterface(std::string_view Name) {
    for (const TInterfaceInfo& info : InterfaceTables())
        if (Name == info.Name) return &info;
    return nullptr;
}

const TMemberInfo* FindMember(std::string_view Interface, std::string_view Name) {
    return FindMemberIf(Interface, [Name](const TMemberInfo& m) {
        // The lengths are compared first because strncasecmp looks at no more than Name.size()
        // characters: without that, Item would match Items. The limit is also needed since a
        // string_view need not end in a zero byte. Case is ignored, so items finds Items.
        return std::string_view(m.Name).size() == Name.size() &&
               strncasecmp(m.Name, Name.data(), Name.size()) == 0;
    });
}

const TMemberInfo* FindMember(std::string_view Interface, int32_t DispId) {
    // Refused before the search, so an entry whose own number is NoDispId can be found by name but
    // not by number.
    if (DispId == NoDispId) return nullptr;
    return FindMemberIf(Interface, [DispId](const TMemberInfo& m) { return m.DispId == DispId; });
}

TInvokeResult Invoke(IAutoObject* Object, std::string_view Member, TInvokeKind Kind, std::vector<TDispValue>& Args) {
    // Must come before the next line, which already calls InterfaceName on the object to choose
    // the table.
    if (!Object) return NoObject();
    return InvokeMember(Object, FindMember(Object->InterfaceName(), Member), Member, Kind, Args);
}

TInvokeResult Invoke(IAutoObject* Object, int32_t DispId, TInvokeKind Kind, std::vector<TDispValue>& Args) {
    if (!Object) return NoObject();
    // The number is turned into text such as #42 for the unknown-member message. InvokeMember
    // receives it as a string_view onto a temporary string, which lives until the call has
    // returned; it must not be kept beyond that.
    return InvokeMember(Object, FindMember(Object->InterfaceName(), DispId), "#" + std::to_string(DispId), Kind,
                        Args);
}

}  // namespace tarvik::automation
