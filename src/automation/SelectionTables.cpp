// The member tables of the selection, tag, style and query objects.
#include "automation/DispatchSupport.h"

namespace tarvik::automation {

namespace {

using namespace dispatch_support;
using TSelArgs = std::vector<TDispValue>;

// Each entry holds the member's name, a number unique within its table, the kind, the parameters,
// the result type, the interface of an object result, and the handler. Parameter names are the
// JSON keys that RPC callers send, and their order fixes the positions that the handler reads from
// A, so names, order and indexes must change together.
std::vector<TMemberInfo> SelectionsMembers() {
    return {
        {"Items", 1, mkGet, {{"Idx", ptInteger}}, ptObject, "ISelection",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue { return SelfAs<ISelections>(S)->Items(Int(A, 0)); }},
        {"Count", 2, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return Variant(SelfAs<ISelections>(S)->Count()); }},
        {"AddFeatureKey", 3, mkMethod, {{"Feature", ptString}, {"Key", ptString}}, ptObject, "ISelection",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             // Both texts are read by position: 0 is Feature and 1 is Key, as declared in the
             // entry.
             return SelfAs<ISelections>(S)->AddFeatureKey(Str(A, 0), Str(A, 1));
         }},
        {"AddEntity", 4, mkMethod, {{"Entity", ptObject, "IEntity"}}, ptObject, "ISelection",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             // The interface name appears twice, in the parameter's declaration and in the call to
             // Obj. Keep both in step with the template type: the RPC side resolves a handle to an
             // object without comparing it to the declared name.
             return SelfAs<ISelections>(S)->AddEntity(Obj<IEntity>(A, 0, "IEntity"));
         }},
        {"Clear", 5, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue {
             SelfAs<ISelections>(S)->Clear();
             // The interface method returns nothing, but the handler signature demands a
             // TDispValue, so None() fills the place of a result.
             return None();
         }},
        {"BeginUpdate", 6, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue {
             // Only forwards the call. BeginUpdate and EndUpdate arrive as separate requests and
             // nothing in this table pairs them, so that is up to the caller.
             SelfAs<ISelections>(S)->BeginUpdate();
             return None();
         }},
        {"EndUpdate", 7, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue {
             SelfAs<ISelections>(S)->EndUpdate();
             return None();
         }},
        {"Entities", 8, mkGet, {}, ptObject, "IEntities",
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return SelfAs<ISelections>(S)->Entities(); }},
        {"AddDisplayKey", 9, mkMethod, {{"Display", ptObject, "IDisplay"}, {"Key", ptString}}, ptObject, "ISelection",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             // Mixes an object at position 0 with a text at position 1. The index counts all
             // parameters together, not each type separately.
             return SelfAs<ISelections>(S)->AddDisplayKey(Obj<IDisplay>(A, 0, "IDisplay"), Str(A, 1));
         }},
        {"GetKeyList", 10, mkMethod, {{"Feature", ptString}}, ptString, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             // Plain results are put into a Variant explicitly, whereas object results are
             // returned as they come and convert to TDispValue.
             return Variant(SelfAs<ISelections>(S)->GetKeyList(Str(A, 0)));
         }},
        {"AddEntities", 11, mkMethod, {{"Entities", ptObject, "IEntities"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             SelfAs<ISelections>(S)->AddEntities(Obj<IEntities>(A, 0, "IEntities"));
             return None();
         }},
        {"Entities2", 201, mkGet, {}, ptObject, "IEntities2",
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return SelfAs<ISelections>(S)->Entities2(); }},
        {"RemoveItem", 202, mkMethod, {{"Item", ptInteger}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             // A number from an RPC caller has already been checked to fit 32 bits. Whether it
             // names an existing item is for the object behind the interface to decide.
             SelfAs<ISelections>(S)->RemoveItem(Int(A, 0));
             return None();
         }},
        {"RemoveEntity", 203, mkMethod, {{"Entity", ptObject, "IEntity"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             SelfAs<ISelections>(S)->RemoveEntity(Obj<IEntity>(A, 0, "IEntity"));
             return None();
         }},
    };
}

// Lists only what ISelection adds. Its parent, IMapObject, is named in SelectionInterfaceTables,
// so a selection object may also be called under that name.
std::vector<TMemberInfo> SelectionMembers() {
    return {
        {"Entity", 10, mkGet, {}, ptObject, "IEntity",
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return SelfAs<ISelection>(S)->Entity(); }},
        {"Display", 11, mkGet, {}, ptObject, "IDisplay",
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return SelfAs<ISelection>(S)->Display(); }},
        {"SubSelections", 12, mkGet, {}, ptObject, "ISelections",
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return SelfAs<ISelection>(S)->SubSelections(); }},
    };
}

// AddSelection and AddText2 return the ITag in the same reply, so an RPC caller gets a handle to
// it without a second call to Items.
std::vector<TMemberInfo> TagsMembers() {
    return {
        {"AddSelection", 1, mkMethod, {{"Selection", ptObject, "ISelection"}}, ptObject, "ITag",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             return SelfAs<ITags>(S)->AddSelection(Obj<ISelection>(A, 0, "ISelection"));
         }},
        {"Clear", 2, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue {
             SelfAs<ITags>(S)->Clear();
             return None();
         }},
        {"Count", 3, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return Variant(SelfAs<ITags>(S)->Count()); }},
        {"Items", 4, mkGet, {{"Idx", ptInteger}}, ptObject, "ITag",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue { return SelfAs<ITags>(S)->Items(Int(A, 0)); }},
        {"AddText2", 201, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}, {"Text", ptString}}, ptObject, "ITag",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             // X and Y are declared as ptDouble, for which the RPC side takes any JSON number, so
             // 10 works as well as 10.5.
             return SelfAs<ITags>(S)->AddText2(Dbl(A, 0), Dbl(A, 1), Str(A, 2));
         }},
    };
}

// All four are declared mkGet, so an RPC request that carries a "value" is refused before a
// handler is reached, and the handlers can ignore the invoke kind.
std::vector<TMemberInfo> TagMembers() {
    return {
        {"Selection", 11, mkGet, {}, ptObject, "ISelection",
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return SelfAs<ITag>(S)->Selection(); }},
        {"X", 12, mkGet, {}, ptDouble, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return Variant(SelfAs<ITag>(S)->X()); }},
        {"Y", 13, mkGet, {}, ptDouble, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return Variant(SelfAs<ITag>(S)->Y()); }},
        {"Text", 14, mkGet, {}, ptString, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return Variant(SelfAs<ITag>(S)->Text()); }},
    };
}

// Items is a getter that takes a parameter: the RPC side calls it with ikGet and puts Idx at
// position 0. GetByName is declared as a method, so it is called with ikMethod.
std::vector<TMemberInfo> StylesMembers() {
    return {
        {"Count", 1, mkGet, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return Variant(SelfAs<IStyles>(S)->Count()); }},
        {"Items", 2, mkGet, {{"Idx", ptInteger}}, ptObject, "IStyle",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue { return SelfAs<IStyles>(S)->Items(Int(A, 0)); }},
        {"GetByName", 3, mkMethod, {{"Name", ptString}}, ptObject, "IStyle",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue { return SelfAs<IStyles>(S)->GetByName(Str(A, 0)); }},
    };
}

// Builds the first entry separately because its InProcessOnly flag has to be set by name, then
// lists it with the others.
std::vector<TMemberInfo> StyleMembers() {
    TMemberInfo drawSample{"DrawSample", 12, mkMethod,
                           {{"Handle", ptInteger}, {"X0", ptInteger}, {"Y0", ptInteger}, {"X1", ptInteger},
                            {"Y1", ptInteger}, {"FeatureType", ptInteger}, {"Map", ptObject, "IMap"}},
                           ptNone, nullptr,
                           [](IAutoObject*, TInvokeKind, TSelArgs&) -> TDispValue {
                               // The entry keeps the full signature, but a call through the table
                               // always ends here. The handler therefore reads neither the object
                               // nor its arguments.
                               throw EAutomationError("DrawSample draws on a paint device inside the program only");
                           }};
    // Makes TRpcCall::Member answer with "method not found" before it resolves any parameter, so
    // RPC callers do not get as far as the handler.
    drawSample.InProcessOnly = true;
    return {
        drawSample,
        {"RangeColour", 13, mkGetPut, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind K, TSelArgs& A) -> TDispValue {
             // One handler serves both directions, and K tells them apart. For a put with "value":
             // 255, the RPC side checks it as ptInteger and places it at position 0,
             // SetRangeColour(255) runs, and the caller receives null. Without "value" the
             // getter's number comes back.
             auto* self = SelfAs<IStyle>(S);
             if (K == TInvokeKind::ikPut) {
                 self->SetRangeColour(Int(A, 0));
                 return None();
             }
             return Variant(self->GetRangeColour());
         }},
        {"ChildStyles", 14, mkGet, {}, ptObject, "IStyles",
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return SelfAs<IStyle>(S)->ChildStyles(); }},
    };
}

// A text property of a query: Get reads, Set writes the value passed last.
template <std::string (IQuery::*Get)(), void (IQuery::*Set)(const std::string&)>
TDispValue QueryText(IAutoObject* S, TInvokeKind K, TSelArgs& A) {
    // Get and Set are template arguments, so each instantiation is an ordinary function with the
    // handler signature and captures nothing. Position 0 is the last argument only while the
    // property has no parameters; one with parameters would need a different index.
    auto* self = SelfAs<IQuery>(S);
    if (K == TInvokeKind::ikPut) {
        (self->*Set)(Str(A, 0));
        return None();
    }
    return Variant((self->*Get)());
}

// The handlers see only the IQuery interface. Range and null checks sit in TXQuery, in
// QueryWrappers.cpp, so they hold for callers that do not come through this table as well.
std::vector<TMemberInfo> QueryMembers() {
    return {
        {"Regenerate", 10, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue {
             SelfAs<IQuery>(S)->Regenerate();
             return None();
         }},
        {"ChildQueries", 11, mkGet, {}, ptObject, "IQueries",
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return SelfAs<IQuery>(S)->ChildQueries(); }},
        {"DefaultStyle", 12, mkGetPut, {}, ptObject, "IStyle",
         [](IAutoObject* S, TInvokeKind K, TSelArgs& A) -> TDispValue {
             auto* self = SelfAs<IQuery>(S);
             if (K == TInvokeKind::ikPut) {
                 // A put on an object property carries a handle in "value", which arrives here as
                 // an interface pointer. The result type ptObject in the entry is what the RPC
                 // side checks it against.
                 self->SetDefaultStyle(Obj<IStyle>(A, 0, "IStyle"));
                 return None();
             }
             return self->GetDefaultStyle();
         }},
        {"QueryType", 13, mkGetPut, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind K, TSelArgs& A) -> TDispValue {
             auto* self = SelfAs<IQuery>(S);
             if (K == TInvokeKind::ikPut) {
                 // Any 32-bit number is passed on from here; TXQuery::SetQueryType refuses those
                 // outside the enumeration.
                 self->SetQueryType(Int(A, 0));
                 return None();
             }
             return Variant(self->GetQueryType());
         }},
        {"UpdateGroupStyles", 14, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue {
             SelfAs<IQuery>(S)->UpdateGroupStyles();
             return None();
         }},
        {"GroupTable", 15, mkGetPut, {}, ptObject, "IMapTable",
         [](IAutoObject* S, TInvokeKind K, TSelArgs& A) -> TDispValue {
             auto* self = SelfAs<IQuery>(S);
             if (K == TInvokeKind::ikPut) {
                 // TXQuery finds the engine table through this interface's InternalObject number,
                 // so the property works with any IMapTable whose number the handle table resolves
                 // to a TMapTable.
                 self->SetGroupTable(Obj<IMapTable>(A, 0, "IMapTable"));
                 return None();
             }
             return self->GetGroupTable();
         }},
        {"GroupField", 16, mkGetPut, {}, ptString, nullptr, QueryText<&IQuery::GetGroupField, &IQuery::SetGroupField>},
        {"GetEntitiesNear", 17, mkMethod,
         {{"PointList", ptObject, "IPointList"}, {"Buffer", ptDouble}, {"ClosestOne", ptBoolean}}, ptObject,
         "IEntities",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             // ClosestOne must be sent as true or false: the RPC side refuses 1 for a ptBoolean.
             // An absent parameter is an error too, since none of the three has a default.
             return SelfAs<IQuery>(S)->GetEntitiesNear(Obj<IPointList>(A, 0, "IPointList"), Dbl(A, 1), Bool(A, 2));
         }},
        {"GroupFilter", 18, mkGetPut, {}, ptString, nullptr,
         QueryText<&IQuery::GetGroupFilter, &IQuery::SetGroupFilter>},
        {"AddEntity", 19, mkMethod, {{"Entity", ptObject, "IEntity"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             // TXQuery refuses a null entity with an error of its own, so no test is made here.
             SelfAs<IQuery>(S)->AddEntity(Obj<IEntity>(A, 0, "IEntity"));
             return None();
         }},
        {"RemoveEntity", 20, mkMethod, {{"Entity", ptObject, "IEntity"}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue {
             SelfAs<IQuery>(S)->RemoveEntity(Obj<IEntity>(A, 0, "IEntity"));
             return None();
         }},
        {"Clear", 21, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue {
             // Reaches further than the query itself, as TXQuery::Clear also clears the child
             // queries.
             SelfAs<IQuery>(S)->Clear();
             return None();
         }},
        {"PropertiesDlg", 22, mkMethod, {}, ptBoolean, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue {
             // HandleLine builds its reply after the handler returns, so an RPC caller waits for
             // as long as PropertiesDlg runs.
             return Variant(SelfAs<IQuery>(S)->PropertiesDlg());
         }},
    };
}

// Numbers need to be unique only within a table, so 10 is Add here and Regenerate in the IQuery
// table. Items and GetByName both return an IQuery, or null where the wrapper gives none.
std::vector<TMemberInfo> QueriesMembers() {
    return {
        {"Clear", 2, mkMethod, {}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue {
             SelfAs<IQueries>(S)->Clear();
             return None();
         }},
        {"GetByName", 6, mkMethod, {{"Name", ptString}}, ptObject, "IQuery",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue { return SelfAs<IQueries>(S)->GetByName(Str(A, 0)); }},
        {"Items", 7, mkGet, {{"Idx", ptInteger}}, ptObject, "IQuery",
         [](IAutoObject* S, TInvokeKind, TSelArgs& A) -> TDispValue { return SelfAs<IQueries>(S)->Items(Int(A, 0)); }},
        {"Add", 10, mkMethod, {}, ptObject, "IQuery",
         [](IAutoObject* S, TInvokeKind, TSelArgs&) -> TDispValue { return SelfAs<IQueries>(S)->Add(); }},
    };
}

}  // namespace

// Each row ties an interface name to its identifier, its parent and its members. The name must
// equal what the wrapper's InterfaceName() returns, since HasInterface starts its search from that
// text: "IQuery" here matches TXQuery. A null parent ends the chain; a parent that is named is
// looked up with FindInterface in turn. The member lists are built anew and returned by value on
// each call.
std::vector<TInterfaceInfo> SelectionInterfaceTables() {
    return {
        {"ISelections", "{AD9BEC80-5A6D-11D1-B5F8-0000E81C75E5}", nullptr, SelectionsMembers()},
        {"ISelection", "{AD9BEC82-5A6D-11D1-B5F8-0000E81C75E5}", "IMapObject", SelectionMembers()},
        {"ITags", "{5D0C1440-5BE8-11D4-A33C-005004C6297A}", nullptr, TagsMembers()},
        {"ITag", "{5D0C1444-5BE8-11D4-A33C-005004C6297A}", "IMapObject", TagMembers()},
        {"IStyles", "{FA75FF60-1067-11D4-A339-0000E8769960}", nullptr, StylesMembers()},
        {"IStyle", "{FA75FF62-1067-11D4-A339-0000E8769960}", "IMapObject", StyleMembers()},
        {"IQuery", "{B3A8D161-36A7-11D3-A788-00C0DFEE3B48}", "IMapObject", QueryMembers()},
        {"IQueries", "{CA7F0CAA-1EFE-46AF-BFF1-9846C264B36A}", "IMapObjects", QueriesMembers()},
    };
}

}  // namespace tarvik::automation
