// Kumipaz fixed texts: the table of every text the game draws or shows. Depends on game_text.h.
#include "game_text.h"

const char16_t* gGameText[GameTextCount];

void InitGameText() {
  const char16_t** t = gGameText;
  t[TextTitle] = u"Kumipaz";
  t[TextEngineInitFailed] =
      u"Direct3Dの初期化に失敗しました。\nDirect3Dデバイスが対応していないか、\n"
      u"ソフトが二重起動されている可能性があります。";
  t[TextTextureLoadFailed] = u"テクスチャデータの読み込みに失敗しました。";
  t[TextMusicLoadFailed] = u"音楽データの読み込みに失敗しました。";
  t[TextEffectLoadFailed] = u"効果音データの読み込みに失敗しました。";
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
}
