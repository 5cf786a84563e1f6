// Kumipaz fixed texts: the table of every text the game draws or shows. Depends on game_text.h.
#include "game_text.h"

// Filled by InitGameText. Each entry points to a string literal with static storage, so the
// pointers stay valid for the whole run and nothing here owns or frees them.
const char16_t* gGameText[GameTextCount];

// Each assignment ties one id to its literal by index, so the order of the lines does not matter.
// An id given no text stays null, because the global table starts zero-initialised.
void InitGameText() {
  const char16_t** t = gGameText;
  t[TextTitle] = u"Kumipaz";
  // The adjacent literals join into one text, and its two \n breaks split the message into three
  // lines.
  t[TextEngineInitFailed] =
      u"ゲームを開始できませんでした。\n画面(OpenGL)、ウインドウ、サウンドまたは入力装置を\n"
      u"初期化できませんでした。";
  t[TextAlreadyRunning] = u"Kumipazはすでに起動しています。\n起動中のKumipazのウインドウをお使いください。";
  // The %s takes the data file's path. This and the texts with %d, %f or %lld are printf-style
  // formats; FormatText below replaces only %s and would copy the other specifiers unchanged.
  t[TextDataFileAdvice] = u"ゲームのデータ %s が見つからないか壊れています。\nゲームを入れ直してください。";
  t[TextTextureLoadFailed] = u"テクスチャデータの読み込みに失敗しました。";
  t[TextMusicLoadFailed] = u"音楽データの読み込みに失敗しました。";
  t[TextEffectLoadFailed] = u"効果音データの読み込みに失敗しました。";
  // %.0f takes one double and rounds it to a whole number; for example, 42.6 shows as 43.
  t[TextLoadingProgress] = u"読み込み中... %.0f％";
  t[TextMenuStart] = u"ゲームスタート";
  t[TextMenuRanking] = u"ハイスコアランキング";
  t[TextMenuQuit] = u"おしまい";
  t[TextMenuStartInfo] = u"ゲームを開始します。";
  t[TextMenuRankingInfo] = u"ハイスコアランキングを見ます。";
  t[TextMenuQuitInfo] = u"ゲームを終了します。";
  t[TextModeEasy] = u"やさしい";
  t[TextModeNormal] = u"ふつう";
  t[TextModeHard] = u"むずかしい";
  t[TextBack] = u"戻る";
  t[TextPressEnter] = u"Enterキーでスタート!!";
  t[TextChooseAnimal] = u"好きな動物を選んでください。";
  t[TextXToGoBack] = u"Xキーで戻る";
  t[TextEasyInfo1] = u"やさしいモードです。";
  t[TextEasyInfo2] = u"3ターンに1回アニマルが噴き出す。";
  t[TextEasyInfo3] = u"アニマルの初期落下速度はゆっくり。";
  t[TextNormalInfo1] = u"ふつうモードです。";
  t[TextNormalInfo2] = u"2ターンに1回アニマルが噴き出す。";
  t[TextNormalInfo3] = u"アニマルの初期落下速度はまあまあ速い。稀に高得点を狙えるアニマルが出現する。";
  t[TextHardInfo1] = u"むずかしいモードです。";
  t[TextHardInfo2] = u"2ターンに1回アニマルが噴き出す。稀に消すことができないブロックが出現する。";
  t[TextHardInfo3] = u"アニマルの初期落下速度はとても速い。稀に高得点を狙えるアニマルが出現する。";
  t[TextRules] = u"ルール";
  t[TextRules1] = u"カーソルキーでアニマルを動かし、";
  t[TextRules2] = u"同じアニマル同士をくっつけてアニマルを消そう。";
  t[TextRules3] = u"アニマルが消えると上にあるアニマルが落下し、";
  t[TextRules4] = u"連鎖を狙うことができるぞ。";
  t[TextRules5] = u"がんがん消しまくってハイスコアを目指せ!!";
  t[TextRules6] = u"Enterキーでゲームがはじまるよ♪";
  t[TextRankingTitle] = u"ハイスコアランキング";
  t[TextRankingEasy] = u"ハイスコアランキング やさしいモード";
  t[TextRankingNormal] = u"ハイスコアランキング ふつうモード";
  t[TextRankingHard] = u"ハイスコアランキング むずかしいモード";
  // Takes eight values: the rank padded to two digits, the score padded to sixteen (the width of
  // kScoreLimit), then the date and time. For example, rank 3 prints as 03.
  t[TextRankingLine] = u"%02d位 スコア %016lld (%04d/%02d/%02d %02d:%02d:%02d)";
  t[TextAnimalDataError0] = u"アニマルデータの読み込みに失敗しました。\nエラー コード0";
  t[TextAnimalDataError1] = u"アニマルデータの読み込みに失敗しました。\nエラー コード1";
  t[TextAnimalDataError2] = u"アニマルデータの読み込みに失敗しました。\nエラー コード2";
  t[TextAnimalDataError3] = u"アニマルデータの読み込みに失敗しました。\nエラー コード3";
  t[TextAnimalDataError4] = u"アニマルデータの読み込みに失敗しました。\nエラー コード4";
  t[TextAnimalDataError5] = u"アニマルデータの読み込みに失敗しました。\nエラー コード5";
  t[TextAnimalDataError6] = u"アニマルデータの読み込みに失敗しました。\nエラー コード6";
  t[TextSaveDataError0] = u"セーブデータの読み書きに失敗しました。\nエラー コード0";
  t[TextSaveDataError1] = u"セーブデータの読み書きに失敗しました。\nエラー コード1";
  t[TextHighScore] = u"ハイスコア";
  t[TextScore] = u"スコア";
  t[TextNext] = u"ネクスト";
  t[TextLevel] = u"レベル";
  t[TextScoreNumber] = u"%016lld";
  t[TextPinch] = u"ピンチ!!!";
  t[TextGameOver] = u"ゲームオーバー";
  t[TextPaused] = u"一時停止中";
  t[TextTabToResume] = u"Tabキーで一時停止解除";
  t[TextPToTitle] = u"Pキーでタイトル画面へ戻る";
  t[TextNotSaved] = u"(セーブデータは保存されません。)";
  t[TextSaveNotice] = u"ランキングを保存できません";
  t[TextSaveReasonNoPermission] = u"アクセス権なし";
  t[TextSaveReasonReadOnly] = u"読み取り専用";
  t[TextSaveReasonDiskFull] = u"空き容量不足";
  t[TextSaveReasonFolder] = u"フォルダと同名";
  t[TextSaveReasonIo] = u"読み書きエラー";
  t[TextMenuKeySettings] = u"キー設定";
  t[TextMenuKeySettingsInfo] = u"キーとゲームパッドの割り当てを変えます。";
  t[TextKeySettingsTitle] = u"キー設定";
  t[TextActionMoveLeft] = u"左へ移動";
  t[TextActionMoveRight] = u"右へ移動";
  t[TextActionSoftDrop] = u"早く落とす";
  t[TextActionRotateClockwise] = u"右回転";
  t[TextActionRotateAnticlockwise] = u"左回転";
  t[TextActionPause] = u"一時停止";
  t[TextActionGiveUp] = u"タイトルへ戻る(一時停止中)";
  t[TextActionHalfSize] = u"ウィンドウの大きさ";
  t[TextActionQuieter] = u"BGMの音量を下げる";
  t[TextActionLouder] = u"BGMの音量を上げる";
  t[TextActionQuit] = u"ゲームを終了";
  t[TextActionFullScreen] = u"フルスクリーン";
  t[TextActionMenuUp] = u"メニューで上へ";
  t[TextActionMenuDown] = u"メニューで下へ";
  t[TextActionMenuChoose] = u"メニューで決定";
  t[TextActionMenuBack] = u"メニューで戻る";
  t[TextRestoreDefaults] = u"初期設定に戻す";
  t[TextPressNewKey] = u"キーを押してください(Escで取り消し)";
  t[TextWaitingForKey] = u"キー入力待ち";
  // Both %s take key names. Through FormatText, a value missing from the span leaves an empty text
  // in its place.
  t[TextKeySettingsHelp] = u"%s: 変更   Delete: 消去   ←→: 1つ目/2つ目   %s: 戻る";
  t[TextKeyInUse] = u"%sは「%s」に使われています";
  t[TextNoBinding] = u"---";
  t[TextControlsLine1] = u"移動 %s / %s   早く落とす %s   回転 %s / %s";
  t[TextControlsLine2] = u"一時停止 %s   タイトルへ %s   ウィンドウ %s";
  t[TextControlsLine3] = u"音量 %s / %s   フルスクリーン %s   終了 %s";
  t[TextRankingEmptyLine] = u"%02d位 スコア ---";
  t[TextReplayHint] = u"%s: 選ぶ   %s: リプレイを見る   %s: 戻る";
  t[TextReplayNone] = u"このスコアのリプレイはありません";
  t[TextReplayDamaged] = u"リプレイファイルが壊れているため再生できません";
  t[TextReplayPlaying] = u"リプレイ再生中";
  t[TextReplayControls] = u"%s: 早送り  %s: 一時停止  %s: 中断";
  t[TextReplayPaused] = u"リプレイ一時停止中";
  t[TextReplayFinished] = u"リプレイ終了 スコア %016lld (記録 %016lld)";
  t[TextReplayMatch] = u"記録と一致しました";
  t[TextReplayMismatch] = u"記録と一致しません";
  t[TextReplayStopped] = u"リプレイを中断しました";
  t[TextChainCount] = u"%dれんさ!";
  t[TextStepPoints] = u"+%lld";
  t[TextPadConnected] = u"ゲームパッドを接続しました: %s";
  t[TextPadDisconnected] = u"ゲームパッドが外れました";
}

// Builds the result one character at a time. Values are used in order, and any values left over at
// the end are ignored.
std::u16string FormatText(const char16_t* format, std::span<const std::u16string> values) {
  std::u16string text;
  // A null format, such as a table entry read before InitGameText has run, gives an empty text.
  if (format == nullptr) return text;
  std::size_t next = 0;
  for (const char16_t* c = format; *c != 0; ++c) {
    // c[1] is read only when c[0] is '%' and so not the terminator; a '%' that ends the format
    // reads the terminator and is copied as it is. Example: u"%s / %s" with values {u"Z"} gives
    // u"Z / ".
    if (c[0] == u'%' && c[1] == u's') {
      if (next < values.size()) text += values[next++];
      // Steps over the 's' so that the loop's own ++c lands on the character after the place
      // holder.
      ++c;
    } else {
      text += *c;
    }
  }
  return text;
}
