import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { configApi } from '../api/commands';

/** "/": the bookshelf once the onboarding was left, else the onboarding. */
export function StartRedirect() {
  const navigate = useNavigate();
  useEffect(() => {
    let gone = false;
    configApi.getConfig('onboarded').then(
      (v) => !gone && navigate(v === 'true' ? '/library' : '/onboarding', { replace: true }),
      () => !gone && navigate('/onboarding', { replace: true }),
    );
    return () => {
      gone = true;
    };
  }, [navigate]);
  return <div className="app-blank" />;
}
