import { useEffect, useReducer } from 'react';
import { Button, Input } from 'antd';
import { errorText } from '../../../api/errors';
import { PRICE_NOTE } from '../../../components/UsageNotes';
import { readPrice, savePrice } from '../actions';
import { initialUnitPrice, priceButton, unitPriceReducer } from '../logic';

/** A chat provider's unit price for the usage estimate. */
export function UnitPrice({ providerId }: { providerId: number }) {
  const [{ stored, loaded, text, error, saving }, dispatch] = useReducer(unitPriceReducer, initialUnitPrice);

  useEffect(() => {
    let gone = false;
    readPrice(providerId).then(
      (price) => !gone && dispatch({ type: 'loaded', price }),
      (e) => !gone && dispatch({ type: 'set', fields: { error: errorText(e) } }),
    );
    return () => {
      gone = true;
    };
  }, [providerId]);

  const button = priceButton(text, stored);

  const save = async () => {
    dispatch({ type: 'set', fields: { saving: true } });
    const r = await savePrice(providerId, text);
    dispatch({ type: 'set', fields: { saving: false } });
    dispatch('error' in r ? { type: 'set', fields: { error: r.error } } : { type: 'stored', price: r.stored });
  };

  return (
    <div className="field unit-price">
      <span className="field-label">用量单价（估算，元 / 千估算 token）</span>
      <div className="unit-price-row">
        <Input
          style={{ maxWidth: 240 }}
          allowClear
          disabled={!loaded}
          value={text}
          placeholder="如 0.002；留空 = 只计数不计费"
          aria-label="用量单价"
          onChange={(e) => dispatch({ type: 'text', text: e.target.value })}
          onPressEnter={() => button.enabled && save()}
        />
        <Button disabled={!loaded || !button.enabled} loading={saving} onClick={save}>
          {button.label}
        </Button>
      </div>
      {error ? (
        <div className="field-error">{error}</div>
      ) : (
        <div className="note">
          只用于估算带货专项新增 AI 调用的费用（见「设置 · AI 用量」口径说明）；<b>{PRICE_NOTE}</b>。
        </div>
      )}
    </div>
  );
}
