{ Component-stream fixtures made by Free Pascal's own TWriter/TReader, an implementation of the
  "TPF0" binary format independent of ours. See README.md beside this file for the commands.

    fixtures write <dir>                  writes <dir>/fpc-root.bin and its text <dir>/fpc-root.txt
    fixtures read <in.bin> <out.bin>      reads a stream of ours into TFixRoot and writes it again
    fixtures text <in.bin> <out.txt>      ObjectBinaryToText of a stream of ours
    fixtures fromtext <in.txt> <out.bin>  ObjectTextToBinary of a text of ours
    fixtures floats <dir>                 writes <dir>/fpc-floats.bin: edge values of extended floats

  Free Pascal 3.2.2 writes UnicodeString properties (and WideString ones, the same type on Linux)
  with tag 21, which the format we read uses for 8-byte doubles; "Wide" is therefore written
  through TWriter.WriteWideString (tag 18), and fpc-uni.bin keeps one tag-21 value to show the
  difference. }
{$mode objfpc}{$H+}
program fixtures;

uses
  Classes, SysUtils, Math;

type
  TFixKind = (fkNone, fkArea, fkLine, fkPoint);
  TFixOption = (foBold, foItalic, foUnderline, foStrike);
  TFixOptions = set of TFixOption;

  TFixItem = class(TCollectionItem)
  private
    FName: string;
    FValue: Integer;
  published
    property Name: string read FName write FName;
    property Value: Integer read FValue write FValue;
  end;

  TFixSub = class(TPersistent)
  private
    FCaption: string;
    FCount: Integer;
  published
    property Caption: string read FCaption write FCaption;
    property Count: Integer read FCount write FCount;
  end;

  TFixUni = class(TComponent)
  private
    FUni: UnicodeString;
  published
    property Uni: UnicodeString read FUni write FUni;
  end;

  TFixFloats = class(TComponent)
  private
    FZero, FNegZero, FThird, FDenormal, FMax, FMinDouble, FInf, FNegInf, FNaN: Double;
    FExtThird, FExtHuge, FExtTiny: Extended;
  published
    property NegZero: Double read FNegZero write FNegZero;
    property Third: Double read FThird write FThird;
    property Denormal: Double read FDenormal write FDenormal;
    property Max: Double read FMax write FMax;
    property MinDouble: Double read FMinDouble write FMinDouble;
    property Inf: Double read FInf write FInf;
    property NegInf: Double read FNegInf write FNegInf;
    property NaN: Double read FNaN write FNaN;
    property ExtThird: Extended read FExtThird write FExtThird;
    property ExtHuge: Extended read FExtHuge write FExtHuge;
    property ExtTiny: Extended read FExtTiny write FExtTiny;
  end;

  TFixRoot = class(TComponent)
  private
    FSmall, FMid, FBig, FNegative: Integer;
    FHuge: Int64;
    FRatio, FTiny: Double;
    FText, FLongText: string;
    FWide: WideString;
    FFlag, FOff: Boolean;
    FKind: TFixKind;
    FOptions: TFixOptions;
    FLetter: Char;
    FLines: TStrings;
    FItems: TCollection;
    FSub: TFixSub;
    FData: array of Byte;
    FSingleVal: Single;
    FCurrVal: Currency;
    FWhenVal: TDateTime;
    procedure SetLines(Value: TStrings);
    procedure SetItems(Value: TCollection);
    procedure SetSub(Value: TFixSub);
    procedure ReadData(Stream: TStream);
    procedure WriteData(Stream: TStream);
    procedure ReadSingleVal(Reader: TReader);
    procedure WriteSingleVal(Writer: TWriter);
    procedure ReadCurrVal(Reader: TReader);
    procedure WriteCurrVal(Writer: TWriter);
    procedure ReadWide(Reader: TReader);
    procedure WriteWide(Writer: TWriter);
    procedure ReadWhenVal(Reader: TReader);
    procedure WriteWhenVal(Writer: TWriter);
  protected
    procedure DefineProperties(Filer: TFiler); override;
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
    procedure Fill;
  published
    property Small: Integer read FSmall write FSmall;
    property Mid: Integer read FMid write FMid;
    property Big: Integer read FBig write FBig;
    property Negative: Integer read FNegative write FNegative;
    property Huge: Int64 read FHuge write FHuge;
    property Ratio: Double read FRatio write FRatio;
    property Tiny: Double read FTiny write FTiny;
    property Text: string read FText write FText;
    property LongText: string read FLongText write FLongText;
    property Flag: Boolean read FFlag write FFlag;
    property Off: Boolean read FOff write FOff;
    property Kind: TFixKind read FKind write FKind;
    property Options: TFixOptions read FOptions write FOptions;
    property Letter: Char read FLetter write FLetter;
    property Lines: TStrings read FLines write SetLines;
    property Items: TCollection read FItems write SetItems;
    property Sub: TFixSub read FSub write SetSub;
  end;

constructor TFixRoot.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FLines := TStringList.Create;
  FItems := TCollection.Create(TFixItem);
  FSub := TFixSub.Create;
end;

destructor TFixRoot.Destroy;
begin
  FSub.Free;
  FItems.Free;
  FLines.Free;
  inherited Destroy;
end;

procedure TFixRoot.SetLines(Value: TStrings);
begin
  FLines.Assign(Value);
end;

procedure TFixRoot.SetItems(Value: TCollection);
begin
  FItems.Assign(Value);
end;

procedure TFixRoot.SetSub(Value: TFixSub);
begin
  FSub.Caption := Value.Caption;
  FSub.Count := Value.Count;
end;

procedure TFixRoot.ReadData(Stream: TStream);
begin
  SetLength(FData, Stream.Size);
  if Stream.Size > 0 then
    Stream.ReadBuffer(FData[0], Stream.Size);
end;

procedure TFixRoot.WriteData(Stream: TStream);
begin
  if Length(FData) > 0 then
    Stream.WriteBuffer(FData[0], Length(FData));
end;

procedure TFixRoot.ReadSingleVal(Reader: TReader);
begin
  FSingleVal := Reader.ReadSingle;
end;

procedure TFixRoot.WriteSingleVal(Writer: TWriter);
begin
  Writer.WriteSingle(FSingleVal);
end;

procedure TFixRoot.ReadCurrVal(Reader: TReader);
begin
  FCurrVal := Reader.ReadCurrency;
end;

procedure TFixRoot.WriteCurrVal(Writer: TWriter);
begin
  Writer.WriteCurrency(FCurrVal);
end;

procedure TFixRoot.ReadWhenVal(Reader: TReader);
begin
  FWhenVal := Reader.ReadDate;
end;

procedure TFixRoot.WriteWhenVal(Writer: TWriter);
begin
  Writer.WriteDate(FWhenVal);
end;

procedure TFixRoot.ReadWide(Reader: TReader);
begin
  FWide := Reader.ReadWideString;
end;

procedure TFixRoot.WriteWide(Writer: TWriter);
begin
  Writer.WriteWideString(FWide);
end;

procedure TFixRoot.DefineProperties(Filer: TFiler);
begin
  inherited DefineProperties(Filer);
  Filer.DefineProperty('Wide', @ReadWide, @WriteWide, FWide <> '');
  Filer.DefineBinaryProperty('Data', @ReadData, @WriteData, Length(FData) > 0);
  Filer.DefineProperty('SingleVal', @ReadSingleVal, @WriteSingleVal, FSingleVal <> 0);
  Filer.DefineProperty('CurrVal', @ReadCurrVal, @WriteCurrVal, FCurrVal <> 0);
  Filer.DefineProperty('WhenVal', @ReadWhenVal, @WriteWhenVal, FWhenVal <> 0);
end;

procedure TFixRoot.Fill;
var
  i: Integer;
  item: TFixItem;
begin
  FSmall := 5;
  FMid := 1000;
  FBig := 100000;
  FNegative := -2000000000;
  FHuge := 1000000000000;
  FRatio := 2.5;
  FTiny := -1.25e-300;
  FText := 'It''s a test';
  FLongText := '';
  for i := 0 to 29 do
    FLongText := FLongText + 'abcdefghi' + Chr(Ord('0') + i mod 10);
  FWide := WideString('Stra') + WideChar($00DF) + WideString('e ') + WideChar($20AC);
  FFlag := True;
  FOff := False;
  FKind := fkLine;
  FOptions := [foBold, foUnderline];
  FLetter := 'Q';
  FLines.Add('first');
  FLines.Add('');
  FLines.Add('third line');
  item := FItems.Add as TFixItem;
  item.Name := 'one';
  item.Value := 1;
  item := FItems.Add as TFixItem;
  item.Name := 'two';
  item.Value := -300;
  FSub.Caption := 'nested';
  FSub.Count := 7;
  SetLength(FData, 40);
  for i := 0 to 39 do
    FData[i] := i * 6;
  FSingleVal := 1.5;
  FCurrVal := 12.3456;
  FWhenVal := 45000.25;
end;

procedure SaveText(Bin: TStream; const FileName: string);
var
  txt: TFileStream;
begin
  Bin.Position := 0;
  txt := TFileStream.Create(FileName, fmCreate);
  try
    ObjectBinaryToText(Bin, txt);
  finally
    txt.Free;
  end;
end;

var
  root: TFixRoot;
  uni: TFixUni;
  floats: TFixFloats;
  bin: TMemoryStream;
  txt: TFileStream;
  dir: string;
begin
  { Edge values (denormals, infinities, NaN) must pass through, not trap. }
  SetExceptionMask([exInvalidOp, exDenormalized, exZeroDivide, exOverflow, exUnderflow, exPrecision]);
  RegisterClass(TFixRoot);
  root := TFixRoot.Create(nil);
  bin := TMemoryStream.Create;
  try
    if ParamStr(1) = 'write' then
    begin
      dir := IncludeTrailingPathDelimiter(ParamStr(2));
      root.Fill;
      bin.WriteComponent(root);
      bin.SaveToFile(dir + 'fpc-root.bin');
      { The text form has no float tags other than vaExtended: leave out the defined floats. }
      root.FSingleVal := 0;
      root.FCurrVal := 0;
      root.FWhenVal := 0;
      bin.Clear;
      bin.WriteComponent(root);
      SaveText(bin, dir + 'fpc-root.txt');
      uni := TFixUni.Create(nil);
      try
        uni.Uni := 'abc';
        bin.Clear;
        bin.WriteComponent(uni);
        bin.SaveToFile(dir + 'fpc-uni.bin');
      finally
        uni.Free;
      end;
    end
    else if ParamStr(1) = 'read' then
    begin
      bin.LoadFromFile(ParamStr(2));
      bin.ReadComponent(root);
      bin.Clear;
      bin.WriteComponent(root);
      bin.SaveToFile(ParamStr(3));
    end
    else if ParamStr(1) = 'text' then
    begin
      bin.LoadFromFile(ParamStr(2));
      SaveText(bin, ParamStr(3));
    end
    else if ParamStr(1) = 'floats' then
    begin
      floats := TFixFloats.Create(nil);
      try
        PQWord(@floats.FNegZero)^ := QWord($8000000000000000);
        floats.FThird := 1 / 3;
        floats.FDenormal := 4.9406564584124654e-324;
        floats.FMax := 1.7976931348623157e308;
        floats.FMinDouble := 2.2250738585072014e-308;
        floats.FInf := Infinity;
        floats.FNegInf := NegInfinity;
        floats.FNaN := Math.NaN;
        floats.FExtThird := Extended(1) / 3;
        floats.FExtHuge := 1e4000;
        floats.FExtTiny := 1e-4940;
        bin.WriteComponent(floats);
        bin.SaveToFile(IncludeTrailingPathDelimiter(ParamStr(2)) + 'fpc-floats.bin');
      finally
        floats.Free;
      end;
    end
    else if ParamStr(1) = 'fromtext' then
    begin
      txt := TFileStream.Create(ParamStr(2), fmOpenRead);
      try
        ObjectTextToBinary(txt, bin);
      finally
        txt.Free;
      end;
      bin.SaveToFile(ParamStr(3));
    end
    else
      WriteLn('usage: fixtures write <dir> | read <in.bin> <out.bin> | text <in.bin> <out.txt> | fromtext <in.txt> <out.bin> | floats <dir>');
  finally
    bin.Free;
    root.Free;
  end;
end.
