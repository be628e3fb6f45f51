// "导入分镜": a source (pasted text or a file), then an editable preview of
// the shots the back end read from it, then saving them into the chapter.
import '../creation.css';
import { Button, Modal, Radio, Space, Steps } from 'antd';
import { pasteStats } from '../logic';
import { ImportPreviewStep } from './importDialog/ImportPreviewStep';
import { ImportOptions, ImportParseError, ImportSource } from './importDialog/ImportSource';
import { useImportDialog, type ImportDialogModel, type ImportDialogProps } from './importDialog/useImportDialog';

export type { ImportDialogProps };

/** Mounted only while open, so every opening starts from a clean source. */
export function ImportDialog(props: ImportDialogProps) {
  return props.open ? <ImportDialogBody {...props} /> : null;
}

function ImportFooter({ model, hasShots, parseDisabled }: { model: ImportDialogModel; hasShots: boolean; parseDisabled: boolean }) {
  const { state, dispatch, replacing } = model;
  const count = state.rows.length;
  return (
    <Space wrap style={{ width: '100%', justifyContent: 'flex-end' }}>
      {state.step === 1 && hasShots ? (
        <Radio.Group value={state.mode} onChange={(e) => dispatch({ type: 'set', fields: { mode: e.target.value } })}>
          <Radio value="append">追加到本章末尾</Radio>
          <Radio value="replace">替换本章</Radio>
        </Radio.Group>
      ) : null}
      {state.step === 1 ? <Button onClick={() => dispatch({ type: 'set', fields: { step: 0 } })}>上一步</Button> : null}
      <Button onClick={model.requestClose}>取消</Button>
      {state.parsing ? <Button onClick={model.cancelParse}>取消解析</Button> : null}
      {state.step === 0 ? (
        <Button type="primary" loading={state.parsing} disabled={parseDisabled} onClick={model.parse}>
          解析预览
        </Button>
      ) : (
        <Button type="primary" loading={state.saving} disabled={count === 0 || state.parsing || !!state.error} onClick={model.startImport}>
          {replacing ? `替换并导入 ${count} 个分镜` : `导入 ${count} 个分镜`}
        </Button>
      )}
    </Space>
  );
}

function ImportDialogBody(props: ImportDialogProps) {
  const model = useImportDialog(props);
  const { state } = model;
  const stats = pasteStats(state.text);
  const detected = state.preview?.format;
  const options = (
    <ImportOptions
      format={state.format}
      split={state.split}
      hasHeader={state.hasHeader}
      showSplit={state.format === 'prompts' || (state.step === 1 && state.format === 'auto' && detected === 'prompts')}
      showHeader={state.format === 'table' || (state.format === 'auto' && (state.step === 0 || detected === 'table'))}
      onFormat={model.changeFormat}
      onSplit={model.changeSplit}
      onHeader={model.changeHeader}
    />
  );
  const errorAlert = state.error ? <ImportParseError error={state.error} format={state.format} onReread={model.rereadAs} /> : null;
  const parseDisabled = state.tab === 'paste' ? !state.text.trim() || stats.tooLarge : !state.filePath;

  return (
    <Modal
      open={props.open}
      title="导入分镜"
      width="min(1240px, 96vw)"
      centered
      maskClosable={false}
      destroyOnHidden
      onCancel={model.requestClose}
      footer={<ImportFooter model={model} hasShots={props.shotCount > 0} parseDisabled={parseDisabled} />}
      styles={{ body: { maxHeight: 'calc(100vh - 290px)', overflowY: 'auto' } }}
    >
      <Steps size="small" current={state.step} style={{ maxWidth: 360, marginBottom: 16 }} items={[{ title: '选择来源' }, { title: '预览与导入' }]} />
      {state.step === 0 || !state.preview ? (
        <ImportSource
          tab={state.tab}
          onTab={model.changeTab}
          text={state.text}
          stats={stats}
          onText={model.changeText}
          onSubmit={model.parse}
          filePath={state.filePath}
          onChooseFile={model.chooseFile}
          options={options}
          errorAlert={errorAlert}
        />
      ) : (
        <ImportPreviewStep model={model} preview={state.preview} shotCount={props.shotCount} options={options} errorAlert={errorAlert} />
      )}
    </Modal>
  );
}
