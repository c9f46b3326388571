// Enumerations that the map engine, its dialogs and its files share.
//
// Project files store enumerated properties by identifier and sets as bit masks of ordinals,
// so the identifiers and their order below are a file format: never insert, remove or reorder.
#pragma once

#include "platform/rtl/Enums.h"

#include <cstdint>

namespace tarvik {

// A right of a map user.
TARVIK_ENUM(TCapability, capAuthor, capOpen, capExport, capAddGeo, capEditGeo, capEditAlpha,
            capInputTab, capFloatingObjects, capDesign, capDatabase, capSave, capSaveAs)
// A three-way choice with an undetermined state.
TARVIK_ENUM(TDisplayWhen, dwNever, dwAlways, dwConditional, dwUndetermined)
// The kind of a feature class or entity.
TARVIK_ENUM(TFeatureType, ftArea, ftLines, ftText, ftSymbol, ftPicture, ftOLE, ftNetwork,
            ftUndetermined)
// The kinds of entities a feature class or display allows (used as a set).
TARVIK_ENUM(TFeatureType5, ft5Points, ft5Lines, ft5Polygons, ft5Raster)
// The kind of a thematic query; qtQueries is a group of queries.
TARVIK_ENUM(TQueryType, qtNone, qtSelect, qtGroup, qtRange, qtKey, qtQueries, qtPie, qtBar)
// The special type of a linked-table field.
TARVIK_ENUM(TSpecialType, stField, stMultiMedia, stDocument, stOLE, stPicture, stMap, stModule,
            stSpreadsheet, stAutoForm, stShortcut, stPosition)
// How a linked table relates to its master.
TARVIK_ENUM(TLinkType, ltOneToMany, ltOneToOne, ltManyToOne, ltManyToMany)
// How rows are to be fetched.
TARVIK_ENUM(TCursorOption, coClosed, coUniDir, coMultiDir, coFetchAll, coFetchNone)
// The background of text drawn by a font element.
TARVIK_ENUM(TTextBkStyle, tsNone, tsSolid, tsHalo, tsShadow, tsBox)
TARVIK_ENUM(TVAlign, vaTop, vaCenter, vaBaseline, vaBottom)
TARVIK_ENUM(THAlign, haLeft, haCenter, haRight)
// Units of paper measures: millimetres, inches, points, pixels.
TARVIK_ENUM(TPaperUnits, puMM, puIN, puPt, puPix)
// How a group query groups values.
TARVIK_ENUM(TGroupType, gtUnique, gtInterval, gtYear, gtMonth, gtWeek, gtDay, gtHour)
// How the boundaries of a range query are chosen.
TARVIK_ENUM(TIntervalType, itBalanced, itRegular, itUnique, itUser)
// What to do with a duplicate.
TARVIK_ENUM(TDupAction, dupCancel, dupAsk, dupReplace, dupAppend, dupUnique, dupSkip)
// Line style and shape of the zoom box of a map surface.
TARVIK_ENUM(TZoomBoxStyle, zbDot, zbSolid)
TARVIK_ENUM(TZoomBoxType, zbRectangle, zbRadius)
// How coordinates are shown: map units, decimal degrees, degrees and minutes, degrees,
// minutes and seconds.
TARVIK_ENUM(TCoordDisplayFormat, csXY, csDD, csDM, csDMS)
// How a new selection combines with the current one.
TARVIK_ENUM(TSelectionOperator, soNew, soAdd, soRefine, soExclude)
// Which containing features count in a containment selection.
TARVIK_ENUM(TContainedByMode, cbAll, cbSmallest, cbLargest)
// A kind or menu place of a plug-in entry.
TARVIK_ENUM(TPluginOption, poLocator, poTableHandler, poMaintenance, poModules, poTools, poHelp,
            poShortCut, poMenu, poCanvas, poReserved3, poReserved4)
// The grid of a view: none, map coordinates, latitude and longitude.
TARVIK_ENUM(TGridType, gtNone, gtXY, gtLL)

using TCapabilities = TSet<TCapability>;
using TFeatureTypes5 = TSet<TFeatureType5>;
using TPluginOptions = TSet<TPluginOption>;

// Converts a set of feature types held in one byte (bit i = ordinal i) into the entity kinds
// a style element draws samples of. Text and symbols are both drawn as points; OLE, network and
// undetermined kinds have no sample.
TFeatureTypes5 RemapStyleFlags(uint8_t Kinds);

}  // namespace tarvik
